/*
 * Hit-tests, clicks, hovers, keys and paints up to four overlay buttons (previous, next, zoom in
 * or out) over the image view, each one enabled by a bit in Buttons. MouseDown, MouseUp and
 * MouseMove all go through ButtonAtPos, which sizes the strips from Metrics and keeps a button
 * only when its ButtonState is 2. That state is asked of the view's OnButtonState and then
 * StateCallback on every call, never stored. ClickButton lets the view's OnButtonClick, then
 * ClickCallback, take a click before its own seek or zoom. HotButton, set by MouseMove and cleared
 * by MouseLeave, is what PaintOverlay reads under AutoHide.
 */
#include "view/button_interaction.h"

#include <QPainterPath>

#include "core/global_settings.h"
#include "core/message_table.h"
#include "view/ovanta_view.h"

// All sizes follow the button size and margin at one scale. At scale 1.25 with 25 and 40, a = 31,
// b = 50, h = 15, S = 50 (49.6 rounded) and m = 23 (23.25 rounded). At scale 1 they equal the
// struct defaults.
TOVButtonMetrics ButtonMetrics(int buttonSize, int buttonMargin, double scale) {
    TOVButtonMetrics metrics;
    metrics.a = RoundHalfEven(buttonSize * scale);
    metrics.b = RoundHalfEven(buttonMargin * scale);
    // Integer halving drops the odd pixel, so at a = 25 this is 12.
    metrics.h = metrics.a / 2;
    metrics.S = RoundHalfEven(metrics.a / 0.625);
    metrics.m = RoundHalfEven(metrics.a * 0.75);
    return metrics;
}

TOVButtonMetrics TOVButtonInteraction::Metrics() const {
    // Outside ovdsEnabled the buttons keep their unscaled pixel sizes.
    const double scale = GlobalSettings().AutoScale() == ovdsEnabled ? GlobalSettings().ScaleFactor() : 1.0;
    return ButtonMetrics(ButtonSize, ButtonMargin, scale);
}

int TOVButtonInteraction::ButtonState(TOVVButton button) const {
    bool visible = true, enabled = true;
    // Both callbacks see the same two flags, and StateCallback runs second, so it can override
    // what the view's handler set.
    if (view_.OnButtonState) view_.OnButtonState(view_, button, visible, enabled);
    if (StateCallback) StateCallback(view_, button, visible, enabled);
    // Hidden wins over disabled: a button that is both hidden and disabled reports 0.
    return !visible ? 0 : !enabled ? 1 : 2;
}

bool TOVButtonInteraction::ShowsZoomIn() const {
    // With only one of the two zoom bits set, that button is the one shown, whatever the zoom.
    if (!(Has(ovbtZoomIn) && Has(ovbtZoomOut))) return Has(ovbtZoomIn);
    const double fit = view_.FitZoom(), zoom = view_.Zoom();
    // When fit and zoom round to the same whole percent (49.6 and 50.2 both give 50), zoom in is
    // offered only below 100 %; otherwise it is offered below the fit.
    if (RoundHalfEven(fit) == RoundHalfEven(zoom)) return zoom < 100;
    return zoom < fit;
}

// The left and right strips span the whole height; the zoom corner is tried before the right strip.
bool TOVButtonInteraction::ButtonAtPos(int x, int y, TOVVButton& button) const {
    const TOVButtonMetrics k = Metrics();
    const int border = view_.frameWidth();
    const int cw = view_.viewport()->width(), ch = view_.viewport()->height();
    bool found = false;
    // The previous strip ignores y. With a border of 1 at scale 1, it covers x below 40 + 1 + 25 +
    // 12 = 78.
    if (Has(ovbtPrevious) && x < k.b + border + k.a + k.h) {
        button = ovbtPrevious, found = true;
    } else if ((Has(ovbtZoomIn) || Has(ovbtZoomOut)) && x > cw - border - k.b - k.a - k.h &&
               y > ch - border - k.b - k.a - k.h) {
        // Both zoom buttons share one corner, so the one ShowsZoomIn picks is the one reported.
        button = ShowsZoomIn() ? ovbtZoomIn : ovbtZoomOut, found = true;
    } else if (Has(ovbtNext) && x > cw - border - k.b - k.a - k.h) {
        button = ovbtNext, found = true;
    }
    // A hidden or disabled button reports no hit, so the mouse event falls through to the view.
    return found && ButtonState(button) == 2;
}

// Each callback is called with handled preset to true and must clear it to let the next step run.
// ClickCallback runs only when the view's handler is absent or clears the flag.
void TOVButtonInteraction::ClickButton(TOVVButton button, Qt::MouseButton mouse, Qt::KeyboardModifiers shift) {
    bool handled = false;
    if (view_.OnButtonClick) {
        handled = true;
        view_.OnButtonClick(view_, button, mouse, shift, handled);
    }
    if (!handled && ClickCallback) {
        handled = true;
        ClickCallback(view_, button, mouse, shift, handled);
    }
    // The built-in actions answer only the left button. Shift turns a step into a jump to the
    // first or last item.
    if (handled || mouse != Qt::LeftButton) return;
    const bool withShift = shift & Qt::ShiftModifier;
    switch (button) {
    case ovbtPrevious: view_.IO().Seek(withShift ? ovioSeekFirst : ovioSeekPrior); break;
    case ovbtNext: view_.IO().Seek(withShift ? ovioSeekLast : ovioSeekNext); break;
    case ovbtZoomIn: view_.ZoomIn(true); break;
    case ovbtZoomOut: view_.ZoomOut(true); break;
    }
}

bool TOVButtonInteraction::MouseDown(Qt::MouseButton mouse, Qt::KeyboardModifiers shift, int x, int y) {
    TOVVButton button = ovbtPrevious;
    if (!ButtonAtPos(x, y, button)) return false;
    // The hint is hidden before the click runs.
    view_.HideInteractionHint();
    ClickButton(button, mouse, shift);
    return true;
}

bool TOVButtonInteraction::MouseUp(int x, int y) const {
    TOVVButton button = ovbtPrevious;
    // A release over an enabled button is consumed, so the view does not take it as the end of a
    // press of its own.
    return ButtonAtPos(x, y, button);
}

bool TOVButtonInteraction::MouseMove(int x, int y) {
    const TOVButtonMetrics k = Metrics();
    const int border = view_.frameWidth();
    const int w = view_.width(), h = view_.height();
    TOVVButton button = ovbtPrevious;
    std::string text;
    int hintX = 0, hintY = 0, hot = -1;
    const bool hit = ButtonAtPos(x, y, button);
    if (hit) {
        hot = button;
        // Side hints sit 50 pixels above the spot that centres a 2a-high box in the area inside
        // the border.
        const int sideY = (h - 2 * border - 2 * k.a) / 2 + border - 50;
        switch (button) {
        case ovbtPrevious: text = OVMsg(OVMsg_Previous), hintX = k.b + border + k.h, hintY = sideY; break;
        case ovbtNext: text = OVMsg(OVMsg_Next), hintX = w - border - k.b - k.h, hintY = sideY; break;
        case ovbtZoomIn:
        case ovbtZoomOut:
            text = OVMsg(button == ovbtZoomIn ? OVMsg_ZoomIn : OVMsg_ZoomOut);
            // The zoom hint sits above the corner strip, 2a + 25 pixels up from its inner edge.
            hintX = w - border - k.b - k.h, hintY = h - border - k.b - 2 * k.a - 25;
            break;
        }
    }
    // Leaving every button makes the text empty, and that change re-shows the hint with empty
    // text. Under AutoHide, moving between strips also repaints, so that PaintOverlay shows the
    // newly hot buttons.
    if (text != view_.InteractionHintText() || (AutoHide && hot != HotButton)) {
        HotButton = hot;
        // The hint id is 900 plus the button number, or 899 when no button is hot.
        view_.ShowInteractionHint(900 + hot, text, hintX, hintY, text, true);
        view_.viewport()->update();
    }
    return hit;
}

void TOVButtonInteraction::MouseLeave() {
    // This does nothing when neither AutoHide nor a hot button leaves anything to hide.
    if (!AutoHide && HotButton < 0) return;
    view_.HideInteractionHint();
    HotButton = -1;
    view_.viewport()->update();
}

void TOVButtonInteraction::KeyAction(int key) {
    TOVVButton button;
    Qt::KeyboardModifiers shift = Qt::NoModifier;
    switch (key) {
    case Qt::Key_PageUp: button = ovbtPrevious; break;
    case Qt::Key_PageDown: button = ovbtNext; break;
    // Home and End pass Shift, which ClickButton turns into a seek to the first or last item.
    case Qt::Key_Home: button = ovbtPrevious, shift = Qt::ShiftModifier; break;
    case Qt::Key_End: button = ovbtNext, shift = Qt::ShiftModifier; break;
    default: return;
    }
    // Only the Buttons bit is checked here, not ButtonState.
    if (Has(button)) ClickButton(button, Qt::LeftButton, shift);
}

bool TOVButtonInteraction::Shown(TOVVButton button, bool hot) const {
    // Under AutoHide, a visible button is drawn only while its strip is hot.
    return ButtonState(button) != 0 && (!AutoHide || hot);
}

namespace {

// A chevron filling its box, pointing left or right.
QPainterPath Chevron(int x, int y, int w, int h, bool left) {
    // The outer V and an inner V set t in are joined into one closed band. At w = 25, the band is
    // 11.25 wide.
    const double t = w * 0.45;  // stroke thickness
    QPainterPath path;
    if (left) {
        path.moveTo(x + w, y), path.lineTo(x, y + h / 2.0), path.lineTo(x + w, y + h);
        path.lineTo(x + w, y + h - t), path.lineTo(x + t, y + h / 2.0), path.lineTo(x + w, y + t);
    } else {
        path.moveTo(x, y), path.lineTo(x + w, y + h / 2.0), path.lineTo(x, y + h);
        path.lineTo(x, y + h - t), path.lineTo(x + w - t, y + h / 2.0), path.lineTo(x, y + t);
    }
    path.closeSubpath();
    return path;
}

// A simple arrow in an m x m box pointing to its upper-right (or lower-left) corner.
QPainterPath Arrow(int x, int y, int m, bool northEast) {
    // For m = 19, each head arm is 11.4 long and the shaft is 3.42 thick.
    const double head = m * 0.6, shaft = m * 0.18;
    QPainterPath path;
    if (northEast) {
        path.moveTo(x + m, y), path.lineTo(x + m, y + head), path.lineTo(x + m - head * 0.35, y + head * 0.65);
        path.lineTo(x + shaft, y + m), path.lineTo(x, y + m - shaft), path.lineTo(x + m - head * 0.65, y + head * 0.35);
        path.lineTo(x + m - head, y);
    } else {
        path.moveTo(x, y + m), path.lineTo(x, y + m - head), path.lineTo(x + head * 0.35, y + m - head * 0.65);
        path.lineTo(x + m - shaft, y), path.lineTo(x + m, y + shaft), path.lineTo(x + head * 0.65, y + m - head * 0.35);
        path.lineTo(x + head, y + m);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

// Drawn on the viewport after the back buffer; the drawing uses the outer size, as the hit test
// uses the client size.
void TOVButtonInteraction::PaintOverlay(QPainter& painter) const {
    if (!Active()) return;
    const TOVButtonMetrics k = Metrics();
    const int cw = view_.viewport()->width(), ch = view_.viewport()->height();
    // Below this size nothing is drawn. At scale 1 that means a viewport under 2 × 25 + 3 × 40 =
    // 170 wide or 50 high.
    if (cw < 2 * k.a + 3 * k.b || ch < 2 * k.a) return;
    const int border = view_.frameWidth();
    const int w = view_.width(), h = view_.height();
    // This is the inner bottom-right corner of the button area, which the zoom glyph hangs from.
    const int x0 = w - border - k.b, y0 = h - border - k.b;
    // This centres a chevron of height S vertically inside the border.
    const int yc = (h - 2 * border - k.S) / 2 + border;
    const QColor disabled = view_.palette().color(QPalette::Shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    auto draw = [&](const QPainterPath& path, TOVVButton button) {
        // A disabled button is filled and outlined in the palette's shadow colour; hidden ones
        // never reach draw.
        const bool off = ButtonState(button) == 1;
        painter.setPen(QPen(off ? disabled : BorderColour, BorderWidth));
        painter.setBrush(off ? disabled : FillColour);
        painter.drawPath(path);
    };
    // HotButton values 1 to 3 are next and both zoom buttons, which all sit on the right. Hovering
    // any of them therefore shows all of the right-hand buttons under AutoHide.
    const bool rightHot = HotButton >= 1 && HotButton <= 3;
    if (ShowsZoomIn() && Has(ovbtZoomIn) && Shown(ovbtZoomIn, rightHot)) {
        // For zoom in, two arrows point apart, one up-right and one down-left. At scale 1 their
        // boxes start 22 and 39 pixels left of x0.
        draw(Arrow(x0 + k.m - k.S - 1, y0 - k.S + 1, k.m, true), ovbtZoomIn);
        draw(Arrow(x0 - k.S + 1, y0 + k.m - k.S - 1, k.m, false), ovbtZoomIn);
    } else if (Has(ovbtZoomOut) && Shown(ovbtZoomOut, rightHot)) {
        // For zoom out, the same two boxes shifted by one pixel hold arrows that point towards
        // each other.
        draw(Arrow(x0 + k.m - k.S, y0 - k.S, k.m, false), ovbtZoomOut);
        draw(Arrow(x0 - k.S, y0 + k.m - k.S, k.m, true), ovbtZoomOut);
    }
    if (Has(ovbtPrevious) && Shown(ovbtPrevious, HotButton == 0)) draw(Chevron(k.b + border, yc, k.a, k.S, true), ovbtPrevious);
    if (Has(ovbtNext) && Shown(ovbtNext, rightHot)) draw(Chevron(w - border - k.b - k.a, yc, k.a, k.S, false), ovbtNext);
}
