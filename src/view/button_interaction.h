#pragma once
// TOVButtonInteraction: the previous, next and zoom buttons drawn over the single-image view,
// their strips, hover hints, clicks and keys. GUI thread only.
#include <QPainter>
#include <cstdint>
#include <functional>
#include <string>

class TOvantaView;

enum TOVVButton { ovbtPrevious = 0, ovbtNext = 1, ovbtZoomIn = 2, ovbtZoomOut = 3 };
using TOVVButtons = uint8_t;  // bit n for TOVVButton n
constexpr TOVVButtons ButtonBit(TOVVButton button) { return TOVVButtons(1u << button); }

using TOVVButtonClickEvent =
    std::function<void(TOvantaView& sender, TOVVButton button, Qt::MouseButton mouse, Qt::KeyboardModifiers shift, bool& handled)>;
using TOVVButtonStateEvent = std::function<void(TOvantaView& sender, TOVVButton button, bool& visible, bool& enabled)>;

// The sizes of the buttons at a scale (the screen's DPI / 96 when scaling is on).
struct TOVButtonMetrics {
    int a = 25;  // chevron width
    int b = 40;  // margin from the edges
    int h = 12;  // half the width
    int S = 40;  // chevron height
    int m = 19;  // zoom glyph arrow box
};
TOVButtonMetrics ButtonMetrics(int buttonSize, int buttonMargin, double scale);

class TOVButtonInteraction {
public:
    explicit TOVButtonInteraction(TOvantaView& view) : view_(view) {}

    TOVVButtons Buttons = 0;
    int ButtonSize = 25;
    int ButtonMargin = 40;
    int HotButton = -1;
    bool AutoHide = false;
    QColor FillColour = QColor(255, 255, 255);
    QColor BorderColour = QColor(78, 78, 78);
    int BorderWidth = 1;
    TOVVButtonClickEvent ClickCallback;
    TOVVButtonStateEvent StateCallback;

    bool Active() const { return Buttons != 0; }
    TOVButtonMetrics Metrics() const;
    // 0 hidden, 1 shown but disabled, 2 shown and enabled; asked anew every time.
    int ButtonState(TOVVButton button) const;
    bool ButtonAtPos(int x, int y, TOVVButton& button) const;
    bool ShowsZoomIn() const;
    void ClickButton(TOVVButton button, Qt::MouseButton mouse, Qt::KeyboardModifiers shift);

    // The view's events; the mouse ones answer whether they consumed the event.
    bool MouseDown(Qt::MouseButton mouse, Qt::KeyboardModifiers shift, int x, int y);
    bool MouseMove(int x, int y);
    bool MouseUp(int x, int y) const;
    void MouseLeave();
    void KeyAction(int key);
    void PaintOverlay(QPainter& painter) const;

private:
    bool Has(TOVVButton button) const { return Buttons & ButtonBit(button); }
    bool Shown(TOVVButton button, bool hot) const;
    TOvantaView& view_;
};
