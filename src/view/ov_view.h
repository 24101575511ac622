#pragma once
// TOVView: the scrollable view base shared by the single-image view and the thumbnail view:
// background, border, scroll bar parameters, the two mouse-wheel parameter objects, paint and
// update locks, and change listeners. GUI thread only.
#include <QAbstractScrollArea>
#include <functional>
#include <map>

#include "image/ov_bitmap.h"

enum TOVMouseWheelParamsAction { ovmwNone, ovmwVScroll, ovmwZoom, ovmwNavigate, ovmwZoomView };
enum TOVMouseWheelParamsVariation { ovmwAbsolute, ovmwPercentage };
enum TOVMouseWheelParamsZoomPosition { ovmwCenter, ovmwMouse };

struct TOVMouseWheelParams {
    bool InvertDirection = false;
    TOVMouseWheelParamsAction Action = ovmwZoom;
    TOVMouseWheelParamsVariation Variation = ovmwPercentage;
    int Value = 8;
    TOVMouseWheelParamsZoomPosition ZoomPosition = ovmwCenter;
};

struct TOVScrollBarParams {
    int LineStep = -1;  // -1: one zoomed image pixel
    int PageStep = -1;  // -1: the image area
    bool Tracking = true;
};

enum TOVBorderStyle { bsNone, bsSingle };

class TOVView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Listener kinds: 1 the view goes away, 2 the image changed.
    using TOVViewListener = std::function<void(void* data, TOVView& view, int kind)>;

    explicit TOVView(QWidget* parent = nullptr);
    ~TOVView() override;

    TColor Background() const { return background_; }
    virtual void SetBackground(TColor value);
    TOVBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TOVBorderStyle value);
    // Width of the border on each side, horizontally and vertically.
    int BorderWidth() const { return borderStyle_ == bsNone ? 0 : 1; }

    TOVMouseWheelParams& MouseWheelParams() { return wheel_; }
    TOVMouseWheelParams& MouseWheelParamsAlt() { return wheelAlt_; }
    TOVScrollBarParams& HorizScrollBarParams() { return hbarParams_; }
    TOVScrollBarParams& VertScrollBarParams() { return vbarParams_; }

    // Nestable; the unlock that ends the last lock runs Update (except UnlockPaintNoUpdate).
    void LockPaint() { ++paintLock_; }
    void UnlockPaint();
    void UnlockPaintNoUpdate();
    void LockUpdate() { ++updateLock_; }
    void UnlockUpdate();
    bool PaintLocked() const { return paintLock_ > 0; }
    bool UpdateLocked() const { return updateLock_ > 0; }

    int AddListener(TOVViewListener callback, void* data);
    void RemoveListener(int registration);
    void NotifyListeners(int kind);

    // Recomputes and repaints what the view shows.
    virtual void Update() = 0;

protected:
    // A wheel step: direction -1 rolled away from the user, +1 towards; pos in client coordinates.
    virtual void DoMouseWheel(int direction, QPoint pos, Qt::KeyboardModifiers modifiers) = 0;
    // The wheel-parameter object for the modifiers (the alternative one with Ctrl, when it acts).
    const TOVMouseWheelParams& WheelParamsFor(Qt::KeyboardModifiers modifiers) const;
    void wheelEvent(QWheelEvent* event) override;
    QColor BackgroundColor() const;

private:
    TColor background_ = 0;
    TOVBorderStyle borderStyle_ = bsSingle;
    TOVMouseWheelParams wheel_, wheelAlt_;
    TOVScrollBarParams hbarParams_, vbarParams_;
    int paintLock_ = 0, updateLock_ = 0;
    int wheelRemainder_ = 0;  // angle delta short of a whole step (touchpads)
    int nextListener_ = 1;
    std::map<int, std::pair<TOVViewListener, void*>> listeners_;
};
