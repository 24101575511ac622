#include "view/ovanta_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <future>

#include "archive/archive_catalog.h"
#include "archive/password_broker.h"
#include "codecs/exif_orientation.h"
#include "codecs/gif_composer.h"
#include "core/archive_entry_source.h"
#include "platform/exceptions.h"
#include "platform/start_trace.h"
#include "image/resample.h"
#include "view/display_levels.h"
#include "view/picture_image.h"

namespace {

constexpr int kScrollRange = 65535;
constexpr int kDelayedFilterTicks = 4;
constexpr double kMinimumZoom = 0.01;
constexpr double kMaxZoomedExtent = double(1 << 30);

}  // namespace

TOvantaView::TOvantaView(QWidget* parent) : TOVView(parent) {
    LockUpdate();
    resize(105, 105);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScrollBarMoved(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScrollBarMoved(); });
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(210);
    connect(&timer_, &QTimer::timeout, this, [this] {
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
    WaitLoading();
    levels_.reset();  // the caller may change the pixels: the reduced copies would be stale
    ForgetReducedLoad();
    return &bitmap_;
}

// --- loading (the loader-thread protocol) ---

bool TOvantaView::AsyncLoading() const { return asyncLoading_; }

void TOvantaView::SetAsyncLoading(bool value) {
    WaitLoading();
    asyncLoading_ = value;
}

void TOvantaView::WaitLoading() {
    if (!io_) return;
    io_->WaitForLoaderThreads(false);
    JoinFinishedLoaders(true);
}

bool TOvantaView::LoadRunning() const { return io_ && io_->RunningLoaderThreads() > 0; }

void TOvantaView::AbortLoading() {
    if (!io_) return;
    io_->WaitForLoaderThreads(true);
    JoinFinishedLoaders(true);
}

// A new load into the view: one still running is stopped (its picture is no longer wanted, and
// waiting for its decode would hold the window), the animation of the picture on screen ends,
// and its reduced copies go (the loader overwrites the picture they were made from).
void TOvantaView::IOWaitForOwnLoading() {
    ForgetReducedLoad();  // a load in the caller's thread has no job to run again
    // Another picture is shown upright; the same one again keeps the user's turn.
    if (!reloadingSamePicture_) turn_ = 1;
    reloadingSamePicture_ = false;
    ++loadRequests_;
    standIn_ = {};
    player_->Stop();
    AbortLoading();
    levels_.reset();
}

void TOvantaView::JoinFinishedLoaders(bool all) {
    // all: called once no loader is registered, when each thread has only its return left.
    for (TLoader& loader : loaders_)
        if ((all || loader.Done->load()) && loader.Thread.joinable()) loader.Thread.join();
    std::erase_if(loaders_, [](const TLoader& loader) { return !loader.Thread.joinable(); });
}

namespace {
// The load request a loader thread was started for.
thread_local uint64_t t_loadRequest = 0;
}  // namespace

bool TOvantaView::IORunInLoaderThread(std::function<void()> job, bool repeatable) {
    TOvantaIO& io = IO();
    lastJob_ = repeatable ? job : nullptr;
    fullLoadRunning_ = fullLoadNext_;
    if (ReducedLoads && !fullLoadNext_) {
        // Decoded for the view's area in device pixels; the desired size is the loader's alone
        // while it runs, and cleared after it (other loads through this object are in full).
        const QSize box = ReducedLoadBox();
        const int boxWidth = box.width(), boxHeight = box.height();
        job = [&io, job = std::move(job), boxWidth, boxHeight] {
            struct TClear {
                TIOParams& params;
                ~TClear() { params.SetDesiredSize(0, 0, false); }
            } clear{io.Params()};
            io.Params().SetDesiredSize(boxWidth, boxHeight, false);
            job();
        };
    }
    fullLoadNext_ = false;
    std::promise<void> registered;
    auto done = std::make_shared<std::atomic<bool>>(false);
    const uint64_t request = loadRequests_.load();
    std::thread loader([this, &io, done, request, job = std::move(job), ready = registered.get_future()]() mutable {
        ready.wait();  // listed before it runs, so that a wait never misses it
        t_loadRequest = request;
        // Nothing leaves the thread. The loads end with what they raise themselves
        // (TOvantaIO::OnLoaderThread); this is the last guard.
        try {
            job();
        } catch (...) {
            io.NoteFailure({TOVErrorKind::Damaged, "The picture could not be read"});
        }
        io.UnregisterLoaderThread(std::this_thread::get_id());
        done->store(true);
        // What the GUI thread put off while this load ran is done now (dropped with the view).
        QMetaObject::invokeMethod(this, [this] { LoaderEnded(); }, Qt::QueuedConnection);
    });
    io.RegisterLoaderThread(loader.get_id());
    registered.set_value();
    loaders_.push_back({std::move(loader), std::move(done)});
    return true;
}

QSize TOvantaView::ReducedLoadBox() const {
    const qreal ratio = devicePixelRatioF();
    return {std::max(1, int(viewport()->width() * ratio)), std::max(1, int(viewport()->height() * ratio))};
}

void TOvantaView::LoaderEnded() {
    JoinFinishedLoaders(false);
    if (LoadRunning()) return;
    if (updateDeferred_) Update();
    if (paintDeferred_) {
        paintDeferred_ = false;
        viewport()->update();
    }
}

// Loader threads post; they never wait for the GUI thread.
void TOvantaView::IOWork(TOVIOWorkType kind, bool queued) {
    if (queued) QMetaObject::invokeMethod(this, [this, kind] { DoIONotify(kind); }, Qt::QueuedConnection);
    else DoIONotify(kind);
}

void TOvantaView::IOProgress(int percent) {
    QMetaObject::invokeMethod(this, [this, percent] {
        if (OnProgress) OnProgress(*this, percent);
    }, Qt::QueuedConnection);
}

void TOvantaView::IOFinishWork() {
    // Read on the loader thread, as its load ends: whether it failed, and which request it was
    // (the one it was started for: a blank or another load since makes it an old one).
    const bool failed = io_ && io_->Aborting();
    const uint64_t request = t_loadRequest;
    QMetaObject::invokeMethod(this, [this, failed, request] { FinishWork(failed, request); }, Qt::QueuedConnection);
}

void TOvantaView::FinishWork(bool failed, uint64_t request) {
    if (!io_) return;
    io_->FireFinishWork();
    AskPasswordAndReload(request);
    // A picture that could not be decoded leaves nothing of the one before it on screen, unless
    // a newer load has started since (it replaces the picture itself).
    if (failed && request == loadRequests_.load()) ClearPicture();
}

// A load that stopped for want of an archive's password: the broker asks (here, on the GUI
// thread; a loader never asks), or joins the prompt already open for the archive, and the
// picture is loaded again. A decline holds for the preview until the archive is opened again.
void TOvantaView::AskPasswordAndReload(uint64_t failedRequest) {
    // A load the view no longer wants (another picture asked for, or the picture blanked since)
    // asks nobody.
    if (failedRequest != loadRequests_.load()) return;
    const TOVPictureSource source = io_->PasswordRequiredFor();
    const TOVErrorKind why = io_->PasswordWanted();
    if (source.Empty()) return;
    // The catalogue the load read from (a path's too); none: nothing to retry through.
    const std::shared_ptr<TOVArchiveCatalog> catalog = source.Catalog;
    if (!catalog) return;
    const uint64_t request = failedRequest;
    QPointer<TOvantaView> self(this);
    // The generation the load failed under: a password given since (the thumbnails' question,
    // answered while this load ran) is tried without asking again.
    TOVPasswordBroker::Instance().ObtainWhenFree(
        catalog, io_->PasswordFailedGeneration(), why, TOVPasswordAsk::Automatic, [self, source, request](bool retry) {
            // Not when another picture was asked for meanwhile.
            if (retry && self && self->io_ && request == self->loadRequests_.load()) (void)self->io_->LoadFrom(source);  // a failure ends as any load's
        });
}

// The picture is in place: the automatic fit resumes before the update, so every new picture is
// fitted; the image change runs on the GUI thread.
void TOvantaView::IOUpdate(bool queued) {
    // The picture is still the loader's alone here: the user's turn and its reduced copies are
    // made on its thread.
    if (const int turn = turn_.load(); turn != 1) ApplyExifOrientation(bitmap_, turn);
    PublishPicture(queued);
}

void TOvantaView::PublishPicture(bool queued) {
    std::shared_ptr<const TOVDisplayLevels> levels =
        TOVDisplayLevels::Build(bitmap_, [this] { return io_ && io_->Aborting(); });
    const uint64_t request = loadRequests_.load();
    // How much larger the picture is than what was decoded (a reduced load), by its longer side.
    double reduction = 1;
    if (io_) {
        const TIOParams& params = io_->Params();
        const int own = std::max(params.SourceWidth, params.SourceHeight);
        const int shown = std::max(bitmap_.Width(), bitmap_.Height());
        if (shown > 1 && own > shown) reduction = double(own) / shown;
    }
    if (queued)
        QMetaObject::invokeMethod(this, [this, levels, request, reduction] { PictureInPlace(levels, request, reduction); },
                                  Qt::QueuedConnection);
    else
        PictureInPlace(levels, request, reduction);
}

void TOvantaView::PictureInPlace(std::shared_ptr<const TOVDisplayLevels> levels, uint64_t request, double reduction) {
    const bool latest = request == loadRequests_.load();
    // Only the loader that posted this can still run (it has its notifications left, no
    // decode): waiting for it is short. A newer load's picture is not this one's.
    bool inFull = false;
    if (latest) {
        WaitLoading();
        levels_ = std::move(levels);
        reduction_ = reduction;
        blank_ = false;
        inFull = fullLoadRunning_;
        fullLoadRunning_ = false;
    }
    if (inFull) {
        RestoreZoomAfterFullLoad();  // the same picture, sharper: the zoom and centre stay
        NotifyImageChange(1);
        return;
    }
    fitSuspended_ = false;
    if (latest) standIn_ = {};
    ov::TraceStart("preview: picture in place");
    Update();
    NotifyImageChange(0);
    if (latest) NotifyListeners(kPictureInPlace);
    // After the load call has returned (its parameters are complete): its frames are looked for.
    if (latest)
        QMetaObject::invokeMethod(this, [this, request] {
            if (request == loadRequests_.load() && !LoadRunning()) StartAnimation();
        }, Qt::QueuedConnection);
}

void TOvantaView::ForgetReducedLoad() {
    lastJob_ = nullptr;
    reduction_ = 1;
}

bool TOvantaView::LoadInFull(double zoom) {
    if (!lastJob_ || reduction_ <= 1 || LoadRunning() || imageWidth_ < 1 || imageHeight_ < 1) return false;
    fullZoom_ = zoom / reduction_;
    // The area's centre as a fraction of the picture (finer than a reduced pixel).
    const double z = Zoom() / 100;
    fullCentreX_ = std::clamp((viewport()->width() / 2.0 - XBmp2Scr(0)) / z / imageWidth_, 0.0, 1.0);
    fullCentreY_ = std::clamp((viewport()->height() / 2.0 - YBmp2Scr(0)) / z / imageHeight_, 0.0, 1.0);
    return LoadAgain(true);
}

bool TOvantaView::LoadAgain(bool inFull) {
    std::function<void()> job = lastJob_;  // the wait below forgets it
    reloadingSamePicture_ = true;
    IOWaitForOwnLoading();
    fullLoadNext_ = inFull;
    return IORunInLoaderThread(std::move(job), true);
}

void TOvantaView::RestoreZoomAfterFullLoad() {
    fitSuspended_ = true;
    Update();  // the new size is taken, the zoom left as it was
    LockPaint();
    ApplyZoom(fullZoom_);
    const auto centre = [this] {
        const double z = Zoom() / 100;
        SetViewXY(int(std::lround(geometry_.OuterMargin + fullCentreX_ * imageWidth_ * z - viewport()->width() / 2.0)),
                  int(std::lround(geometry_.OuterMargin + fullCentreY_ * imageHeight_ * z - viewport()->height() / 2.0)));
    };
    centre();
    UnlockPaint();
    // Scroll bars that the zoom brought narrow the area once the layout has run: centred again then.
    const uint64_t request = loadRequests_.load();
    QMetaObject::invokeMethod(this, [this, centre, request] {
        if (request == loadRequests_.load() && !LoadRunning()) centre();
    }, Qt::QueuedConnection);
}

void TOvantaView::StartAnimation() {
    const TIOParams& params = IO().Params();
    if (!TOVAnimationPlayer::MayAnimate(params.FileType) || IO().Aborting()) return;
    TOVAnimationSource source;
    source.Picture = IO().LastSource();
    source.Kind = params.FileType;
    player_->SetPaused(!isVisible());
    player_->Start(source);
}

void TOvantaView::ShowAnimationFrame(const TOVAnimationFrame& frame) {
    if (LoadRunning() || !frame.Picture) return;
    const bool sameSize = frame.Picture->Width() == bitmap_.Width() && frame.Picture->Height() == bitmap_.Height();
    bitmap_.Assign(*frame.Picture);
    levels_ = frame.Levels;
    if (sameSize) {
        dirty_ = true;
        viewport()->update();
    } else {
        Update();
    }
    NotifyImageChange(1);  // a frame of the playing animation: the fit is left as it is
}

void TOvantaView::DoIONotify(TOVIOWorkType kind) {
    if (kind == ovftAfterLoad && OnImageLoaded) OnImageLoaded(IO());
    if (OnIONotify) OnIONotify(IO(), kind);
}

// --- display state ---

void TOvantaView::SyncGeometryInputs() {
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
    TOVViewGeometry g = geometry_;
    g.ImageWidth = imageWidth_, g.ImageHeight = imageHeight_;
    g.ControlWidth = width(), g.ControlHeight = height(), g.BorderX = g.BorderY = frameWidth();
    return g.FitZoom();
}

double TOvantaView::MaxZoom() const {
    const int side = std::max(imageWidth_, imageHeight_);
    return side > 0 ? kMaxZoomedExtent / side * 100 : 1e9;
}

void TOvantaView::Update() {
    if (UpdateLocked() || inUpdate_) return;
    if (LoadRunning()) {
        updateDeferred_ = true;  // the picture is being replaced; its end updates the view
        return;
    }
    updateDeferred_ = false;
    inUpdate_ = true;
    WaitLoading();
    NoteImageSize();
    for (int round = 0; round < 2; ++round) {
        SyncGeometryInputs();
        geometry_.Place();
        if ((geometry_.AutoShrink || geometry_.AutoStretch) && !fitSuspended_ && imageWidth_ > 0 && imageHeight_ > 0) {
            const double zoom = std::clamp(geometry_.AutoFitZoom(), kMinimumZoom, MaxZoom());
            geometry_.ApplyZoomKeepingCentre(zoom);
            delayedFilterTicks_ = 0;
        }
        int maxX = 0, maxY = 0;
        geometry_.ScrollLimits(maxX, maxY);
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
        if (maximum < 1) {
            bar->setRange(0, 0);
            factor = 1;
            return;
        }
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
        bar->setValue(int(std::trunc(origin / factor)));
    };
    setBar(horizontalScrollBar(), geometry_.AreaWidth(), maxX, geometry_.ViewX, geometry_.ZoomX, HorizScrollBarParams(),
           hbarFactor_);
    setBar(verticalScrollBar(), geometry_.AreaHeight(), maxY, geometry_.ViewY, geometry_.ZoomY, VertScrollBarParams(),
           vbarFactor_);
    updatingBars_ = false;
}

void TOvantaView::ScrollBarMoved() {
    if (updatingBars_) return;
    SetViewXY(RoundHalfEven(horizontalScrollBar()->value() * hbarFactor_),
              RoundHalfEven(verticalScrollBar()->value() * vbarFactor_));
}

void TOvantaView::ViewChange(int change) {
    if (OnViewChange) OnViewChange(*this, change);
}

void TOvantaView::ArmDelayedFilter() {
    if (!DelayZoomFilter || zoomFilter_ == rfNone || Zoom() == 100) return;
    delayedFilterTicks_ = kDelayedFilterTicks;
    timer_.start();
}

void TOvantaView::ApplyZoom(double zoom) {
    if (zoom <= 0 || zoom == Zoom()) return;
    // Past the pixels a reduced load holds: the picture comes in full, shown at this zoom.
    if (zoom > 100 && reduction_ > 1 && LoadInFull(zoom)) return;
    zoom = std::min(zoom, MaxZoom());
    fitSuspended_ = true;  // an explicit zoom: resumed by the next picture
    ArmDelayedFilter();
    LockPaint();
    SyncGeometryInputs();
    geometry_.Place();
    geometry_.ApplyZoomKeepingCentre(zoom);
    Update();
    UnlockPaintNoUpdate();
    dirty_ = true;
    viewport()->update();
    ViewChange(1);
}

void TOvantaView::SetZoom(double zoom) { ApplyZoom(zoom); }

void TOvantaView::SetViewXY(int x, int y) {
    int maxX = 0, maxY = 0;
    geometry_.ScrollLimits(maxX, maxY);
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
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
        if (Zoom() < fit) target = fit;
        else if (Zoom() < ActualSizeZoom()) target = ActualSizeZoom();
        else return;
    } else {
        target = Zoom() * 1.25;  // the library's step table is the implementer's choice
    }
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
        target = Zoom() / 1.25;
    }
    if (OnZoomOut) OnZoomOut(*this, target);
    if (x == -1 && y == -1) SetZoom(target);
    else ZoomAt(x, y, target);
}

void TOvantaView::SetAutoShrink(bool value) {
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
    geometry_.AlignX = geometry_.AlignY = value ? 1 : 0;
    Update();
}

void TOvantaView::SetZoomFilter(TResampleFilter value) {
    zoomFilter_ = value;
    Update();
}

bool TOvantaView::Turn(TOVViewTurn turn) {
    if (!ShowsPicture() || player_->ShowsFrames()) return false;
    const int code = int(turn);
    turn_ = ComposeOrientations(turn_.load(), code);
    // A large picture takes a while to turn: on a loader thread, put in place as a load's
    // picture is (refitted). The last load's job stays the one to run again.
    std::function<void()> job = lastJob_;
    levels_.reset();
    const bool started = IORunInLoaderThread([this, code] {
        ApplyExifOrientation(bitmap_, code);
        PublishPicture(true);
    }, false);
    lastJob_ = std::move(job);
    return started;
}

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
    bitmap_.Allocate(1, 1, ov24RGB);
    const QColor colour = BackgroundColor();
    uint8_t* pixel = bitmap_.ScanLine(0);
    pixel[0] = uint8_t(colour.blue()), pixel[1] = uint8_t(colour.green()), pixel[2] = uint8_t(colour.red());
    bitmap_.RemoveAlphaChannel();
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
    if (source == 0) fitSuspended_ = false;
    if (OnImageChangeEx) OnImageChangeEx(*this, source);
    NotifyListeners(2);
}

// --- painting ---

void TOvantaView::resizeEvent(QResizeEvent* event) {
    TOVView::resizeEvent(event);
    Update();
}

void TOvantaView::paintEvent(QPaintEvent* event) {
    if (PaintLocked()) return;
    Paint();
    QPainter painter(viewport());
    const QRect exposed = event->rect() & backBuffer_.rect();
    painter.drawImage(exposed, backBuffer_, exposed);
    // Buttons and hint go on top, never into the back buffer: hovering recomposes nothing.
    if (buttons_) buttons_->PaintOverlay(painter);
    if (EnableInteractionHints && !hint_.text.empty()) PaintHint(painter);
}

TOVButtonInteraction& TOvantaView::ButtonInteraction() {
    if (!buttons_) {
        buttons_ = std::make_unique<TOVButtonInteraction>(*this);
        viewport()->setMouseTracking(true);
    }
    return *buttons_;
}

void TOvantaView::SetShowButtons(TOVVButtons value) {
    if (value == ShowButtons()) return;
    ButtonInteraction().Buttons = value;
    HideInteractionHint();
    Update();
}

void TOvantaView::ShowInteractionHint(int operation, const std::string& text, int x, int y, const std::string& templ,
                                      bool centred) {
    std::string shown = text, pattern = templ;
    if (OnInteractionHint) {
        OnInteractionHint(*this, operation, shown, x, y);
        if (shown != text && !pattern.empty() && shown.size() > pattern.size()) pattern = shown;
    }
    hint_ = {shown, pattern, x, y, operation, centred};
}

void TOvantaView::HideInteractionHint() { hint_ = {}; }

void TOvantaView::PaintHint(QPainter& painter) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.pointSizeF() > 0) font.setPixelSize(int(font.pointSizeF() * 96 / 72));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString text = QString::fromStdString(hint_.text);
    const int tw = metrics.horizontalAdvance(text);
    const int width = std::max(tw + 16, metrics.horizontalAdvance(QString::fromStdString(hint_.templ)) + 16);
    const int height = metrics.height() + 6;
    int x = hint_.x, y = hint_.y;
    if (hint_.centred) x -= width / 2 + 6;
    x = std::max(x, 0), y = std::max(y, 0);
    QColor fill(255, 255, 255, 128);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(fill);
    painter.drawRect(x + 6, y + 6, width, height);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(x + (width - tw) / 2 + 6, y + 9 + metrics.ascent(), text);
}

void TOvantaView::Paint() {
    const QSize size = viewport()->size();
    if (backBuffer_.size() != size) {
        backBuffer_ = QImage(size, QImage::Format_RGB32);
        if (!backBuffer_.isNull()) backBuffer_.fill(BackgroundColor());
        dirty_ = true;
    }
    if (!dirty_ || backBuffer_.isNull()) return;
    // While a loader writes the picture, what was painted last stays on screen, or its stand-in.
    if (LoadRunning()) {
        paintDeferred_ = true;
        if (ShowingStandIn()) DrawStandIn();
        return;
    }
    DrawLayers();
}

void TOvantaView::ShowStandIn(const QImage& image, QSize originalSize) {
    if (image.isNull() || !LoadRunning()) return;
    standIn_ = {image, originalSize, loadRequests_.load()};
    dirty_ = true;
    viewport()->update();
}

bool TOvantaView::ShowingStandIn() const { return !standIn_.image.isNull() && standIn_.request == loadRequests_.load(); }

// Fitted and centred as the picture will be, so that the picture replaces it without a jump.
void TOvantaView::DrawStandIn() {
    backBuffer_.fill(BackgroundColor());
    const QSize area = backBuffer_.size();
    // The stand-in's own shape (it may be turned upright already), at the picture's own size.
    const bool unknown = standIn_.original.isEmpty();
    const int side = unknown ? 0 : std::max(standIn_.original.width(), standIn_.original.height());
    QSize shown = unknown ? standIn_.image.size() : standIn_.image.size().scaled(side, side, Qt::KeepAspectRatio);
    if (unknown || (AutoShrink() && (shown.width() > area.width() || shown.height() > area.height())) ||
        (AutoStretch() && shown.width() < area.width() && shown.height() < area.height()))
        shown = shown.scaled(area, Qt::KeepAspectRatio);
    if (shown.isEmpty()) return;
    QPainter painter(&backBuffer_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown),
                      standIn_.image);
}

void TOvantaView::DrawLayers() {
    WaitLoading();
    NoteImageSize();
    SyncGeometryInputs();
    geometry_.Place();
    dirty_ = false;
    const TOVPlacement& p = geometry_.Placement();
    const bool covers = p.OffsetX <= 0 && p.OffsetY <= 0 && p.VisibleWidth >= backBuffer_.width() &&
                        p.VisibleHeight >= backBuffer_.height() && !bitmap_.HasAlphaChannel();
    if (!covers || bitmap_.IsEmpty()) backBuffer_.fill(BackgroundColor());
    if (bitmap_.IsEmpty()) return;
    TResampleFilter filter = zoomFilter_;
    if ((geometry_.ZoomX == 100 && geometry_.ZoomY == 100) || delayedFilterTicks_ > 0 || pressFilterOff_) filter = rfNone;
    DrawImagePart(p, filter);
}

// Only the visible part of the picture is ever scaled: the work follows the window. A large
// picture shown small is read from its reduced copy nearest the size shown.
void TOvantaView::DrawImagePart(const TOVPlacement& p, TResampleFilter filter) {
    const int width = std::min(p.VisibleWidth, backBuffer_.width() - p.OffsetX);
    const int height = std::min(p.VisibleHeight, backBuffer_.height() - p.OffsetY);
    if (width <= 0 || height <= 0 || p.Columns <= 0 || p.Rows <= 0) return;

    const bool levelsFit = levels_ && levels_->SourceWidth() == bitmap_.Width() && levels_->SourceHeight() == bitmap_.Height();
    const int level = levelsFit ? levels_->LevelFor(geometry_.ZoomX, geometry_.ZoomY) : 0;
    const TOVBitmap& colour = level > 0 ? levels_->Colour(level) : bitmap_;
    const TOVBitmap* alphaSource = level > 0 ? levels_->Alpha(level) : bitmap_.HasAlphaChannel() ? bitmap_.AlphaChannel() : nullptr;
    // The visible part at that level.
    const int x0 = std::min(p.FirstColumn >> level, colour.Width() - 1);
    const int y0 = std::min(p.FirstRow >> level, colour.Height() - 1);
    const int columns = std::clamp(((p.FirstColumn + p.Columns + (1 << level) - 1) >> level) - x0, 1, colour.Width() - x0);
    const int rows = std::clamp(((p.FirstRow + p.Rows + (1 << level) - 1) >> level) - y0, 1, colour.Height() - y0);

    // The part in ov24RGB (the picture itself when it is that already and wholly visible).
    const bool whole = x0 == 0 && y0 == 0 && columns == colour.Width() && rows == colour.Height();
    TOVBitmap crop, cropAlpha;
    const TOVBitmap* part = &colour;
    const TOVBitmap* partAlpha = alphaSource;
    int partX = x0, partY = y0;
    if (colour.PixelFormat() != ov24RGB || (!whole && filter != rfNone)) {
        if (!CopyRectAsRgb(colour, x0, y0, columns, rows, crop, alphaSource ? &cropAlpha : nullptr)) return;
        part = &crop;
        partAlpha = alphaSource ? &cropAlpha : nullptr;
        partX = partY = 0;
    }

    TOVBitmap scaled, scaledAlpha;
    int scaledX = 0, scaledY = 0;  // where the visible part begins in scaled
    if (filter == rfNone) {
        // Each screen pixel shows the image pixel that the coordinate tables give.
        const std::vector<int>& columnOf = geometry_.ColumnOfScreen();
        const std::vector<int>& rowOf = geometry_.RowOfScreen();
        scaled.SetLocation(ovMemory);
        if (!scaled.Allocate(width, height, ov24RGB)) return;
        if (partAlpha) scaledAlpha.Allocate(width, height, ov8g);
        std::vector<int> sourceColumn(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            sourceColumn[size_t(x)] = std::clamp((columnOf[size_t(x)] >> level) - x0, 0, columns - 1) + partX;
        for (int y = 0; y < height; ++y) {
            const int row = std::clamp((rowOf[size_t(y)] >> level) - y0, 0, rows - 1) + partY;
            const uint8_t* src = part->ScanLine(row);
            uint8_t* dst = scaled.ScanLine(y);
            for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 3 * sourceColumn[size_t(x)], 3);
            if (partAlpha) {
                const uint8_t* a = partAlpha->ScanLine(row);
                uint8_t* da = scaledAlpha.ScanLine(y);
                for (int x = 0; x < width; ++x) da[x] = a[sourceColumn[size_t(x)]];
            }
        }
    } else {
        // The part read from a reduced copy starts up to a level pixel before the visible part:
        // it is scaled as a whole at the screen's scale and only the visible rectangle is made.
        const double unit = double(1 << level);
        const double scaleX = width / (p.Columns / unit), scaleY = height / (p.Rows / unit);
        const int wholeWidth = std::max(width, int(std::lround(columns * scaleX)));
        const int wholeHeight = std::max(height, int(std::lround(rows * scaleY)));
        scaledX = std::clamp(int(std::lround((p.FirstColumn / unit - x0) * scaleX)), 0, wholeWidth - width);
        scaledY = std::clamp(int(std::lround((p.FirstRow / unit - y0) * scaleY)), 0, wholeHeight - height);
        TResampleOptions options;
        options.DestRect = TOVRect{scaledX, scaledY, scaledX + width, scaledY + height};
        scaled.SetLocation(ovMemory);
        if (!scaled.Allocate(wholeWidth, wholeHeight, ov24RGB)) return;
        Resample(*part, scaled, filter, options);
        if (partAlpha) {
            scaledAlpha.SetLocation(ovMemory);
            if (scaledAlpha.Allocate(wholeWidth, wholeHeight, ov8g)) Resample(*partAlpha, scaledAlpha, filter, options);
        }
    }
    const bool blend = partAlpha && !scaledAlpha.IsEmpty();
    const QColor background = BackgroundColor();
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = scaled.ScanLine(scaledY + y) + 3 * scaledX;
        const uint8_t* alpha = blend ? scaledAlpha.ScanLine(scaledY + y) + scaledX : nullptr;
        QRgb* line = reinterpret_cast<QRgb*>(backBuffer_.scanLine(p.OffsetY + y)) + p.OffsetX;
        for (int x = 0; x < width; ++x) {
            int b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
            if (alpha) {
                const int a = alpha[x];
                r = (r * a + background.red() * (255 - a)) / 255;
                g = (g * a + background.green() * (255 - a)) / 255;
                b = (b * a + background.blue() * (255 - a)) / 255;
            }
            line[x] = qRgb(r, g, b);
        }
    }
}

// --- mouse ---

void TOvantaView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (buttons_ && buttons_->Active() && buttons_->MouseDown(event->button(), event->modifiers(), at.x(), at.y())) return;
    int maxX = 0, maxY = 0;
    geometry_.ScrollLimits(maxX, maxY);
    if (event->button() == Qt::LeftButton && (MouseInteractGeneral & miScroll) && (maxX > 0 || maxY > 0)) {
        dragging_ = true;
        dragStart_ = event->position().toPoint();
        dragViewX_ = ViewX(), dragViewY_ = ViewY();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    if (zoomFilter_ != rfNone) pressFilterOff_ = true;
    setFocus();
}

void TOvantaView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!dragging_ && buttons_ && buttons_->Active() && buttons_->MouseMove(at.x(), at.y())) return;
    if (!dragging_) return;
    SetViewXY(dragViewX_ - (at.x() - dragStart_.x()), dragViewY_ - (at.y() - dragStart_.y()));
}

void TOvantaView::leaveEvent(QEvent* event) {
    TOVView::leaveEvent(event);
    if (buttons_ && buttons_->Active()) buttons_->MouseLeave();
}

void TOvantaView::keyPressEvent(QKeyEvent* event) {
    if (buttons_ && buttons_->Active()) buttons_->KeyAction(event->key());
    const Qt::KeyboardModifiers plain = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (plain == Qt::NoModifier && ZoomKey(event->key())) return;
    TOVView::keyPressEvent(event);
}

// The zoom keys of picture viewers: + and - step, 0 fits the picture again, 1 shows it at 100 %.
bool TOvantaView::ZoomKey(int key) {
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
    if (!dragging_ && buttons_ && buttons_->Active() && buttons_->MouseUp(at.x(), at.y())) return;
    if (dragging_) viewport()->unsetCursor();
    dragging_ = false;
    if (pressFilterOff_) {
        pressFilterOff_ = false;
        dirty_ = true;
        viewport()->update();
    }
}

void TOvantaView::DoMouseWheel(int direction, QPoint pos, Qt::KeyboardModifiers modifiers) {
    const TOVMouseWheelParams& params = WheelParamsFor(modifiers);
    if (params.InvertDirection) direction = -direction;
    switch (params.Action) {
    case ovmwNone: return;
    case ovmwNavigate: IO().Seek(direction >= 0 ? ovioSeekNext : ovioSeekPrior); return;
    case ovmwZoom:
    case ovmwZoomView: {
        const int step = params.Variation == ovmwAbsolute ? params.Value : std::max(RoundHalfEven(Zoom() * params.Value / 100), 1);
        double target = Zoom() + direction * step;
        if (target > Zoom() && OnZoomIn) OnZoomIn(*this, target);
        if (target < Zoom() && OnZoomOut) OnZoomOut(*this, target);
        if (params.ZoomPosition == ovmwMouse) ZoomAt(pos.x(), pos.y(), target);
        else SetZoom(target);
        return;
    }
    case ovmwVScroll: {
        const bool horizontal = (modifiers & Qt::AltModifier) != 0;
        const int area = horizontal ? geometry_.AreaWidth() : geometry_.AreaHeight();
        const int pixels = params.Variation == ovmwAbsolute ? params.Value * std::max(int(std::trunc(Zoom() / 100)), 1)
                                                            : std::max(RoundHalfEven(area * params.Value / 100.0), 1);
        if (horizontal) SetViewXY(ViewX() + direction * pixels, ViewY());
        else SetViewXY(ViewX(), ViewY() + direction * pixels);
        return;
    }
    }
}
