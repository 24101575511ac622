// The picture view's loading: its loader threads, what they post back, the reduced and the full
// loads, the password retry and animations.
#include <QPointer>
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
#include "view/display_levels.h"
#include "view/ovanta_view.h"
#include "view/picture_image.h"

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
