/*
 * Shows one picture in a scrollable view built on TOVView. geometry_ holds the zoom, the origin
 * and the placement, and Update recomputes it up to twice because scroll bars appearing or going
 * change the viewport. Scroll bars work in a fixed 0 to 65535 range, mapped to pixels through
 * hbarFactor_ and vbarFactor_. Every zoom change goes through ApplyZoom, which suspends auto-fit
 * until a new picture, key 0 or an auto-fit setter resumes it. Mouse, key and wheel events go
 * first to the overlay buttons, then to drag-scrolling, zoom keys and the wheel parameters. Loads
 * run through the lazily made IO, and Update waits while one is running.
 */
#include "view/ovanta_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "archive/archive_catalog.h"
#include "codecs/exif_orientation.h"
#include "codecs/gif_composer.h"
#include "core/archive_entry_source.h"
#include "platform/exceptions.h"
#include "image/resample.h"
#include "view/display_levels.h"
#include "view/picture_image.h"

namespace {

// Both scroll bars always work in this range; pixel offsets are divided by a per-bar factor to fit
// it.
constexpr int kScrollRange = 65535;
// These are ticks of the 210 ms timer, so the view is marked dirty and repainted about 840 ms
// after the last arming.
constexpr int kDelayedFilterTicks = 4;
constexpr double kMinimumZoom = 0.01;
// MaxZoom keeps the longest zoomed side within 2^30 pixels; a 1024-pixel side allows 104857600 %.
constexpr double kMaxZoomedExtent = double(1 << 30);

}  // namespace

TOvantaView::TOvantaView(QWidget* parent) : TOVView(parent) {
    // Update returns at once while locked, so setup triggers no recompute; the closing
    // UnlockUpdate runs a single Update.
    LockUpdate();
    resize(105, 105);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScrollBarMoved(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScrollBarMoved(); });
    // Qt does not erase the viewport before painting, so each paint must cover all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(210);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The timer keeps firing while the count is 0, but nothing happens until ArmDelayedFilter
        // sets it again.
        if (delayedFilterTicks_ > 0 && --delayedFilterTicks_ == 0) {
            timer_.stop();
            dirty_ = true;
            viewport()->update();
        }
    });
    player_ = std::make_unique<TOVAnimationPlayer>([this](const TOVAnimationFrame& frame) { ShowAnimationFrame(frame); });
    UnlockUpdate();
}

TOvantaView::~TOvantaView() {
    player_.reset();  // its worker is joined before anything it could show goes
    // A running load ends before the view goes; what it posted is dropped with the view.
    if (io_) io_->WaitForLoaderThreads(true);
    JoinFinishedLoaders(true);
}

TOvantaIO& TOvantaView::IO() {
    // Made on first use; its progress and finish events are forwarded to the view's own handlers.
    if (!io_) {
        io_ = std::make_unique<TOvantaIO>();
        io_->SetAttachedView(this);
        // Stepping through an animation's frames composes each from the one before.
        io_->Params().GIF_FrameCache = std::make_shared<TOVGifFrameCache>();
        io_->OnProgress = [this](TOvantaIO&, int percent) {
            if (OnProgress) OnProgress(*this, percent);
        };
        io_->OnFinishWork = [this](TOvantaIO& sender) {
            if (OnFinishWork) OnFinishWork(sender);
        };
    }
    return *io_;
}

TOVBitmap* TOvantaView::GetOVBitmap() {
    // The caller gets the finished picture, never one that a load is still writing.
    WaitLoading();
    levels_.reset();  // the caller may change the pixels: the reduced copies would be stale
    ForgetReducedLoad();
    return &bitmap_;
}

// --- display state ---

void TOvantaView::SyncGeometryInputs() {
    // Client sizes come from the viewport and control sizes from the whole widget. Place needs
    // these before it runs.
    geometry_.ImageWidth = imageWidth_;
    geometry_.ImageHeight = imageHeight_;
    geometry_.ClientWidth = viewport()->width();
    geometry_.ClientHeight = viewport()->height();
    geometry_.ControlWidth = width();
    geometry_.ControlHeight = height();
    geometry_.BorderX = geometry_.BorderY = frameWidth();
    geometry_.NaturalZoom = ActualSizeZoom();
}

void TOvantaView::NoteImageSize() {
    imageWidth_ = bitmap_.Width();
    imageHeight_ = bitmap_.Height();
}

double TOvantaView::FitZoom() const {
    // This works on a copy with current sizes, so the fit reflects the widget now without touching
    // geometry_.
    TOVViewGeometry g = geometry_;
    g.ImageWidth = imageWidth_, g.ImageHeight = imageHeight_;
    g.ControlWidth = width(), g.ControlHeight = height(), g.BorderX = g.BorderY = frameWidth();
    return g.FitZoom();
}

double TOvantaView::MaxZoom() const {
    const int side = std::max(imageWidth_, imageHeight_);
    // With no picture, the ceiling is effectively unbounded.
    return side > 0 ? kMaxZoomedExtent / side * 100 : 1e9;
}

void TOvantaView::Update() {
    // Calls made while Update itself is running return at once.
    if (UpdateLocked() || inUpdate_) return;
    if (LoadRunning()) {
        updateDeferred_ = true;  // the picture is being replaced; its end updates the view
        return;
    }
    updateDeferred_ = false;
    inUpdate_ = true;
    WaitLoading();
    NoteImageSize();
    // A scroll bar that appears narrows the viewport, which can change the fit or bring in the
    // other bar, so placement is done once more. A third change is not chased.
    for (int round = 0; round < 2; ++round) {
        SyncGeometryInputs();
        geometry_.Place();
        if ((geometry_.AutoShrink || geometry_.AutoStretch) && !fitSuspended_ && imageWidth_ > 0 && imageHeight_ > 0) {
            // The auto-fit zoom is clamped between 0.01 % and MaxZoom.
            const double zoom = std::clamp(geometry_.AutoFitZoom(), kMinimumZoom, MaxZoom());
            geometry_.ApplyZoomKeepingCentre(zoom);
            // A fitted zoom cancels any pending delayed repaint.
            delayedFilterTicks_ = 0;
        }
        int maxX = 0, maxY = 0;
        geometry_.ScrollLimits(maxX, maxY);
        // The origin is clamped after the zoom, since shrinking lowers the scroll limits.
        geometry_.ViewX = std::clamp(geometry_.ViewX, 0, maxX);
        geometry_.ViewY = std::clamp(geometry_.ViewY, 0, maxY);
        const QSize before = viewport()->size();
        UpdateScrollBars();
        if (viewport()->size() == before) break;  // a bar appeared or went: once more
    }
    geometry_.Place();
    dirty_ = true;
    viewport()->update();
    inUpdate_ = false;
    // A reduced picture fitted above its own pixels (the view grew): decoded again for the area.
    if (reduction_ > 1 && !fitSuspended_ && Zoom() > 100.5 && lastJob_ && !areaReloadPosted_) {
        // At most one area reload is queued. When it runs it checks every condition again, because
        // they may have changed before the queued call arrives.
        areaReloadPosted_ = true;
        QMetaObject::invokeMethod(this, [this] {
            areaReloadPosted_ = false;
            if (reduction_ <= 1 || fitSuspended_ || Zoom() <= 100.5 || !lastJob_ || LoadRunning()) return;
            LoadAgain(false);
        }, Qt::QueuedConnection);
    }
}

void TOvantaView::UpdateScrollBars() {
    int maxX = 0, maxY = 0;
    geometry_.ScrollLimits(maxX, maxY);
    updatingBars_ = true;
    auto setBar = [](QScrollBar* bar, int area, int maximum, int origin, double zoom, const TOVScrollBarParams& params,
                     double& factor) {
        // With nothing to scroll, the factor stays 1, so SetViewXY and ScrollBarMoved never divide
        // by zero.
        if (maximum < 1) {
            bar->setRange(0, 0);
            factor = 1;
            return;
        }
        // The factor is pixels per bar unit. For area 800 and maximum 1200 it is 2000 / 65535,
        // giving a page of 26214 and a range of 0 to 39321.
        factor = double(area + maximum) / kScrollRange;
        const int page = int(std::trunc(area / factor));
        bar->setRange(0, std::max(0, kScrollRange - page));
        // Steps in pixels (one zoomed image pixel a line, the area a page), as bar units.
        const int pixel = std::max(RoundHalfEven(zoom / 100), 1);
        const int line = params.LineStep == -1 ? pixel : pixel * params.LineStep;
        const int pageStep = params.PageStep == -1 ? area : pixel * params.PageStep;
        bar->setSingleStep(std::max(1, RoundHalfEven(line / factor)));
        bar->setPageStep(std::max(1, RoundHalfEven(pageStep / factor)));
        bar->setTracking(params.Tracking);
        // The value is set under updatingBars_, so ScrollBarMoved ignores it.
        bar->setValue(int(std::trunc(origin / factor)));
    };
    setBar(horizontalScrollBar(), geometry_.AreaWidth(), maxX, geometry_.ViewX, geometry_.ZoomX, HorizScrollBarParams(),
           hbarFactor_);
    setBar(verticalScrollBar(), geometry_.AreaHeight(), maxY, geometry_.ViewY, geometry_.ZoomY, VertScrollBarParams(),
           vbarFactor_);
    updatingBars_ = false;
}

void TOvantaView::ScrollBarMoved() {
    // Echoes of values the view set itself are skipped; converting them back would round the
    // origin by a pixel.
    if (updatingBars_) return;
    SetViewXY(RoundHalfEven(horizontalScrollBar()->value() * hbarFactor_),
              RoundHalfEven(verticalScrollBar()->value() * vbarFactor_));
}

void TOvantaView::ViewChange(int change) {
    if (OnViewChange) OnViewChange(*this, change);
}

void TOvantaView::ArmDelayedFilter() {
    // Nothing is delayed when the delay is off, when there is no filter, or at exactly 100 %.
    if (!DelayZoomFilter || zoomFilter_ == rfNone || Zoom() == 100) return;
    delayedFilterTicks_ = kDelayedFilterTicks;
    timer_.start();
}

void TOvantaView::ApplyZoom(double zoom) {
    // Non-positive zooms and the current zoom are ignored.
    if (zoom <= 0 || zoom == Zoom()) return;
    // Past the pixels a reduced load holds: the picture comes in full, shown at this zoom.
    if (zoom > 100 && reduction_ > 1 && LoadInFull(zoom)) return;
    zoom = std::min(zoom, MaxZoom());
    fitSuspended_ = true;  // an explicit zoom: resumed by the next picture
    ArmDelayedFilter();
    // The paint lock spans Update. It ends without another Update, and the repaint is requested
    // directly afterwards.
    LockPaint();
    SyncGeometryInputs();
    geometry_.Place();
    geometry_.ApplyZoomKeepingCentre(zoom);
    Update();
    UnlockPaintNoUpdate();
    dirty_ = true;
    viewport()->update();
    // Zoom changes report 1 and scrolls report 0.
    ViewChange(1);
}

void TOvantaView::SetZoom(double zoom) { ApplyZoom(zoom); }

void TOvantaView::SetViewXY(int x, int y) {
    int maxX = 0, maxY = 0;
    geometry_.ScrollLimits(maxX, maxY);
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    // An unchanged origin neither repaints nor reports a view change.
    if (x == geometry_.ViewX && y == geometry_.ViewY) return;
    geometry_.ViewX = x;
    geometry_.ViewY = y;
    ArmDelayedFilter();
    geometry_.Place();
    dirty_ = true;
    viewport()->update();
    updatingBars_ = true;
    horizontalScrollBar()->setValue(int(std::trunc(x / hbarFactor_)));
    verticalScrollBar()->setValue(int(std::trunc(y / vbarFactor_)));
    updatingBars_ = false;
    ViewChange(0);
}

void TOvantaView::ZoomAt(int x, int y, double zoom) {
    LockPaint();
    // The image point under (x, y) is taken before zooming. After zooming, the view is moved so
    // that point stays near the pointer: margin 0, bx 100, z 2 and x 50 give origin 152.
    const int bx = XScr2Bmp(x), by = YScr2Bmp(y);
    ApplyZoom(zoom);
    if (fullLoadRunning_) {  // the full picture takes the zoom when it comes
        UnlockPaint();
        return;
    }
    const double z = Zoom() / 100;
    SetViewXY(int(std::trunc(geometry_.OuterMargin + bx * z - x + z)), int(std::trunc(geometry_.OuterMargin + by * z - y + z)));
    UnlockPaint();
}

void TOvantaView::ZoomIn(bool toggle, int x, int y) {
    const double fit = FitZoom();
    double target = Zoom();
    if (toggle) {
        // A toggle steps up to the fit, then to actual size, then stops. A plain step multiplies
        // by 1.25, so 80 % becomes 100 %.
        if (Zoom() < fit) target = fit;
        else if (Zoom() < ActualSizeZoom()) target = ActualSizeZoom();
        else return;
    } else {
        target = Zoom() * 1.25;  // the library's step table is the implementer's choice
    }
    // OnZoomIn is told the target before it is applied. Coordinates of -1, -1 zoom about the
    // centre instead of a point.
    if (OnZoomIn) OnZoomIn(*this, target);
    if (x == -1 && y == -1) SetZoom(target);
    else ZoomAt(x, y, target);
}

void TOvantaView::ZoomOut(bool toggle, int x, int y) {
    const double fit = FitZoom();
    double target = Zoom();
    if (toggle) {
        if (Zoom() > fit) target = fit;
        else if (Zoom() > ActualSizeZoom()) target = ActualSizeZoom();
        else return;
    } else {
        // The plain step divides by 1.25: 100 % becomes 80 %.
        target = Zoom() / 1.25;
    }
    if (OnZoomOut) OnZoomOut(*this, target);
    if (x == -1 && y == -1) SetZoom(target);
    else ZoomAt(x, y, target);
}

void TOvantaView::SetAutoShrink(bool value) {
    // An unchanged value still clears a suspended fit. No Update is run here.
    if (value == geometry_.AutoShrink && !fitSuspended_) return;
    geometry_.AutoShrink = value;
    fitSuspended_ = false;  // the next Update applies the fit
}

void TOvantaView::SetAutoStretch(bool value) {
    if (value == geometry_.AutoStretch && !fitSuspended_) return;
    geometry_.AutoStretch = value;
    fitSuspended_ = false;
}

void TOvantaView::SetCenter(bool value) {
    // Centring sets both alignments to 1; turning it off sets them to 0.
    geometry_.AlignX = geometry_.AlignY = value ? 1 : 0;
    Update();
}

void TOvantaView::SetZoomFilter(TResampleFilter value) {
    zoomFilter_ = value;
    Update();
}

bool TOvantaView::Turn(TOVViewTurn turn) {
    // A picture must be showing and no animation frames may be playing.
    if (!ShowsPicture() || player_->ShowsFrames()) return false;
    const int code = int(turn);
    turn_ = ComposeOrientations(turn_.load(), code);
    // A large picture takes a while to turn: on a loader thread, put in place as a load's
    // picture is (refitted). The last load's job stays the one to run again.
    std::function<void()> job = lastJob_;
    // The pixels are about to turn, so the reduced copies would be stale.
    levels_.reset();
    const bool started = IORunInLoaderThread([this, code] {
        ApplyExifOrientation(bitmap_, code);
        PublishPicture(true);
    }, false);
    lastJob_ = std::move(job);
    return started;
}

// A picture must be showing and a previous load job must exist.
bool TOvantaView::Reload() { return ShowsPicture() && lastJob_ && LoadAgain(false); }

bool TOvantaView::ShowsPicture() const { return !blank_ && !LoadRunning() && !ShowingStandIn() && !bitmap_.IsEmpty(); }

QImage TOvantaView::PictureImage() const { return ShowsPicture() ? PictureToImage(bitmap_) : QImage(); }

// Blanked from outside (the grid's selection left the picture): what was asked before, a password
// retry or a late picture, no longer shows.
void TOvantaView::Blank() {
    ++loadRequests_;
    ClearPicture();
}

void TOvantaView::ClearPicture() {
    player_->Stop();
    AbortLoading();
    standIn_ = {};
    levels_.reset();
    // A blank view holds a single pixel of the background colour, stored blue, green, red, and no
    // alpha.
    bitmap_.Allocate(1, 1, ov24RGB);
    const QColor colour = BackgroundColor();
    uint8_t* pixel = bitmap_.ScanLine(0);
    pixel[0] = uint8_t(colour.blue()), pixel[1] = uint8_t(colour.green()), pixel[2] = uint8_t(colour.red());
    bitmap_.RemoveAlphaChannel();
    // blank_ makes ShowsPicture false.
    blank_ = true;
    Update();
    ImageChange(2);
}

void TOvantaView::ImageChange(int source) {
    levels_.reset();  // the picture was changed from outside
    ForgetReducedLoad();
    NotifyImageChange(source);
}

void TOvantaView::NotifyImageChange(int source) {
    // Only source 0 resumes auto-fit.
    if (source == 0) fitSuspended_ = false;
    if (OnImageChangeEx) OnImageChangeEx(*this, source);
    NotifyListeners(2);
}

// --- mouse ---

void TOvantaView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Overlay buttons take the press first.
    if (buttons_ && buttons_->Active() && buttons_->MouseDown(event->button(), event->modifiers(), at.x(), at.y())) return;
    int maxX = 0, maxY = 0;
    geometry_.ScrollLimits(maxX, maxY);
    // Dragging starts only with the left button, miScroll set, and something to scroll.
    if (event->button() == Qt::LeftButton && (MouseInteractGeneral & miScroll) && (maxX > 0 || maxY > 0)) {
        dragging_ = true;
        dragStart_ = event->position().toPoint();
        dragViewX_ = ViewX(), dragViewY_ = ViewY();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    // With a filter on, a press sets a flag that makes the release repaint the view.
    if (zoomFilter_ != rfNone) pressFilterOff_ = true;
    // Focus makes later keys reach keyPressEvent.
    setFocus();
}

void TOvantaView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // During a drag the overlay gets no moves, so its hover hint stays as it was.
    if (!dragging_ && buttons_ && buttons_->Active() && buttons_->MouseMove(at.x(), at.y())) return;
    if (!dragging_) return;
    // The view moves against the pointer: dragging 30 pixels right lowers the origin by 30.
    SetViewXY(dragViewX_ - (at.x() - dragStart_.x()), dragViewY_ - (at.y() - dragStart_.y()));
}

void TOvantaView::leaveEvent(QEvent* event) {
    TOVView::leaveEvent(event);
    if (buttons_ && buttons_->Active()) buttons_->MouseLeave();
}

void TOvantaView::keyPressEvent(QKeyEvent* event) {
    // The overlay sees every key, including ones that are zoom keys. Shift and keypad flags are
    // dropped so that Shift+= and keypad + still count.
    if (buttons_ && buttons_->Active()) buttons_->KeyAction(event->key());
    const Qt::KeyboardModifiers plain = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (plain == Qt::NoModifier && ZoomKey(event->key())) return;
    TOVView::keyPressEvent(event);
}

// The zoom keys of picture viewers: + and - step, 0 fits the picture again, 1 shows it at 100 %.
bool TOvantaView::ZoomKey(int key) {
    // With no picture, the key goes to the base class.
    if (imageWidth_ == 0 || imageHeight_ == 0) return false;
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomIn(false); return true;
    case Qt::Key_Minus: ZoomOut(false); return true;
    case Qt::Key_0:
        fitSuspended_ = false;  // as for a new picture
        Update();
        ViewChange(1);
        return true;
    case Qt::Key_1: SetZoom(ActualSizeZoom()); return true;
    default: return false;
    }
}

void TOvantaView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick && event->button() == Qt::LeftButton) {
        OnDblClick(*this);
        return;
    }
    TOVView::mouseDoubleClickEvent(event);
}

// An animation plays only while it can be seen.
void TOvantaView::showEvent(QShowEvent* event) {
    TOVView::showEvent(event);
    player_->SetPaused(false);
}

void TOvantaView::hideEvent(QHideEvent* event) {
    TOVView::hideEvent(event);
    player_->SetPaused(true);
}

void TOvantaView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A release during a drag always ends the drag, even over a button.
    if (!dragging_ && buttons_ && buttons_->Active() && buttons_->MouseUp(at.x(), at.y())) return;
    if (dragging_) viewport()->unsetCursor();
    dragging_ = false;
    // This is the repaint after a press made with a filter on.
    if (pressFilterOff_) {
        pressFilterOff_ = false;
        dirty_ = true;
        viewport()->update();
    }
}

void TOvantaView::DoMouseWheel(int direction, QPoint pos, Qt::KeyboardModifiers modifiers) {
    // Ctrl selects the alternative parameters only when their action is not none. Direction 1
    // (rolled towards the user) seeks to the next item.
    const TOVMouseWheelParams& params = WheelParamsFor(modifiers);
    if (params.InvertDirection) direction = -direction;
    switch (params.Action) {
    case ovmwNone: return;
    case ovmwNavigate: IO().Seek(direction >= 0 ? ovioSeekNext : ovioSeekPrior); return;
    case ovmwZoom:
    case ovmwZoomView: {
        // A percentage step is at least 1: value 8 at 150 % gives 12, so the target is 138 or 162.
        // An absolute step adds Value.
        const int step = params.Variation == ovmwAbsolute ? params.Value : std::max(RoundHalfEven(Zoom() * params.Value / 100), 1);
        double target = Zoom() + direction * step;
        if (target > Zoom() && OnZoomIn) OnZoomIn(*this, target);
        if (target < Zoom() && OnZoomOut) OnZoomOut(*this, target);
        if (params.ZoomPosition == ovmwMouse) ZoomAt(pos.x(), pos.y(), target);
        else SetZoom(target);
        return;
    }
    case ovmwVScroll: {
        // Alt scrolls across instead of down.
        const bool horizontal = (modifiers & Qt::AltModifier) != 0;
        const int area = horizontal ? geometry_.AreaWidth() : geometry_.AreaHeight();
        // An absolute step is Value times whole zoom, at least once: 8 at 250 % gives 16. A
        // percentage step is a share of the area: 8 of 600 gives 48.
        const int pixels = params.Variation == ovmwAbsolute ? params.Value * std::max(int(std::trunc(Zoom() / 100)), 1)
                                                            : std::max(RoundHalfEven(area * params.Value / 100.0), 1);
        if (horizontal) SetViewXY(ViewX() + direction * pixels, ViewY());
        else SetViewXY(ViewX(), ViewY() + direction * pixels);
        return;
    }
    }
}
