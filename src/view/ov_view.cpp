#include "view/ov_view.h"

#include <QWheelEvent>

TOVView::TOVView(QWidget* parent) : QAbstractScrollArea(parent) {
    wheelAlt_.Action = ovmwNone;
    setFrameShape(QFrame::Box);
    setLineWidth(1);
}

TOVView::~TOVView() {
    // Every listener hears once that the view goes.
    const auto listeners = std::move(listeners_);
    for (const auto& [id, listener] : listeners) listener.first(listener.second, *this, 1);
}

void TOVView::SetBackground(TColor value) {
    background_ = value;
    Update();
}

void TOVView::SetBorderStyle(TOVBorderStyle value) {
    borderStyle_ = value;
    setFrameShape(value == bsNone ? QFrame::NoFrame : QFrame::Box);
    Update();
}

// System colours (the high byte set) come from the palette; others are 0x00BBGGRR.
QColor TOVView::BackgroundColor() const {
    if (background_ & 0xFF000000u) return palette().color(QPalette::Button);
    return QColor(int(background_ & 0xFF), int((background_ >> 8) & 0xFF), int((background_ >> 16) & 0xFF));
}

void TOVView::UnlockPaint() {
    if (paintLock_ > 0 && --paintLock_ == 0) Update();
}

void TOVView::UnlockPaintNoUpdate() {
    if (paintLock_ > 0) --paintLock_;
}

void TOVView::UnlockUpdate() {
    if (updateLock_ > 0 && --updateLock_ == 0) Update();
}

int TOVView::AddListener(TOVViewListener callback, void* data) {
    const int id = nextListener_++;
    listeners_[id] = {std::move(callback), data};
    return id;
}

void TOVView::RemoveListener(int registration) { listeners_.erase(registration); }

void TOVView::NotifyListeners(int kind) {
    const auto listeners = listeners_;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) listener.first(listener.second, *this, kind);
}

const TOVMouseWheelParams& TOVView::WheelParamsFor(Qt::KeyboardModifiers modifiers) const {
    return (modifiers & Qt::ControlModifier) && wheelAlt_.Action != ovmwNone ? wheelAlt_ : wheel_;
}

// Wheels report 120 per notch; touchpads report fractions, which add up to whole steps.
void TOVView::wheelEvent(QWheelEvent* event) {
    wheelRemainder_ += event->angleDelta().y();
    const QPoint pos = event->position().toPoint();
    while (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
        const int direction = wheelRemainder_ > 0 ? -1 : 1;  // rolled away from the user: -1
        wheelRemainder_ += direction * 120;
        DoMouseWheel(direction, pos, event->modifiers());
    }
    event->accept();
}
