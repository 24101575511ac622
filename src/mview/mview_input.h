#pragma once
// TOVMInput: the thumbnail view's mouse, keyboard and wheel. Holds what a press starts and a
// release ends (the pending click, the drag, the rubber band and what was selected when it
// started, automatic scrolling near the edges, a column edge being dragged) and the hover. The
// view's event handlers hand their events here; what they do goes through the view's selection,
// geometry and editor. GUI thread.
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <vector>

struct TOVImageInfo;
class TOVCustomMView;
class QKeyEvent;
class QMouseEvent;

class TOVMInput {
public:
    explicit TOVMInput(TOVCustomMView& view);

    void Press(QMouseEvent& event);
    void Move(QMouseEvent& event);
    void Release(QMouseEvent& event);
    void DoubleClick(QMouseEvent& event);
    // False for a key the view does not use (the caller passes it on).
    bool Key(QKeyEvent& event);
    void Wheel(int direction, Qt::KeyboardModifiers modifiers);
    void Leave();
    // The entries went: none is under the mouse.
    void Forget() { hoverIndex_ = -1; }

    int HoverIndex() const { return hoverIndex_; }
    bool RubberBandShown() const { return rubberBand_; }
    QRect RubberBandRect() const;  // client coordinates

private:
    bool Additive(Qt::KeyboardModifiers modifiers) const;
    void ClickSelect(QPoint at, Qt::KeyboardModifiers modifiers, bool regionMode);
    void MoveSelection(int target, Qt::KeyboardModifiers modifiers, int key);
    void AutoScrollStep();
    void UpdateHover(QPoint at);
    int ResizeColumnAt(int x) const;
    // The column whose caption lies at x in the Columns header (its text position), -1 for none.
    int HeaderColumnAt(int x) const;

    TOVCustomMView& view_;
    bool pressed_ = false;
    QPoint pressPoint_;
    int pressViewX_ = 0, pressViewY_ = 0;
    int pressIndex_ = -1;
    int pendingClick_ = -1;  // a selected entry pressed: selected alone at release if nothing else happened
    bool selectionChangedInPress_ = false;
    bool moved_ = false;
    int lastMoveIndex_ = -2;
    bool rubberBand_ = false;
    QPoint rubberStart_;  // content coordinates
    QPoint lastMouse_;
    Qt::KeyboardModifiers pressModifiers_;
    std::vector<const TOVImageInfo*> bandBase_;  // selected when a band with Ctrl or Shift started
    QTimer autoScrollTimer_;
    int resizeColumn_ = -1;  // Columns style: the column whose edge is under the mouse
    int resizePressX_ = -1, resizeWidth_ = 0;
    QPoint enterPoint_;
    bool hoverArmed_ = false;
    int hoverIndex_ = -1;
};
