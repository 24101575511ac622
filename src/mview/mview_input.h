#pragma once
// TOVMInput: the thumbnail view's mouse, keyboard and wheel. Holds what a press starts and a
// release ends (the pending click, the drag, the rubber band and what was selected when it
// started, automatic scrolling near the edges, a column edge being dragged) and the hover. The
// view's event handlers hand their events here; what they do goes through the view's public
// interface and the narrow one below (its selection, editor and reactions). GUI thread.
#include <QChar>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <vector>

#include <array>

#include "mview/mview_selection_model.h"
#include "mview/mview_texts.h"

struct TOVImageInfo;
class TOVCustomMView;
class TOVMTextEditor;
struct TOVMouseWheelParams;
class QKeyEvent;
class QMouseEvent;
enum TOVAfterEvent : uint8_t;

// What the input needs of its view beyond the view's public interface: the rooms it changes and
// the view's own answers and reactions.
class TOVMInputHost {
public:
    virtual TOVMSelection& InputSelection() = 0;
    virtual TOVMTextEditor& InputEditor() = 0;
    virtual TOVImageInfo* InputEntry(int index) const = 0;
    virtual TOVMSelectionRules InputSelectionRules() const = 0;
    virtual bool InputAllowsSelection(int index) = 0;
    virtual void InputSelectionChanged() = 0;
    virtual void InputEntryChanged(const TOVImageInfo& entry) = 0;
    virtual bool InputCanEditText(int index, TOVMTextPos position) const = 0;
    virtual void InputHover(QPoint at) = 0;
    virtual void InputAfterEvent(TOVAfterEvent event) = 0;
    virtual const TOVMouseWheelParams& InputWheelParams(Qt::KeyboardModifiers modifiers) const = 0;
    // The Columns style's widths (top, bottom, info; -1 automatic), laid out at once.
    virtual void InputSetColumnWidths(const std::array<int, 3>& widths) = 0;

protected:
    ~TOVMInputHost() = default;
};

class TOVMInput {
public:
    TOVMInput(TOVCustomMView& view, TOVMInputHost& host);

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
    void MoveSelectionByKey(int key, Qt::KeyboardModifiers modifiers);
    void ScrollByKey(int key);
    void SelectByLetter(QChar letter);
    void AutoScrollStep();
    void UpdateHover(QPoint at);
    int ResizeColumnAt(int x) const;
    // The column whose caption lies at x in the Columns header (its text position), -1 for none.
    int HeaderColumnAt(int x) const;

    TOVCustomMView& view_;
    TOVMInputHost& host_;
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
