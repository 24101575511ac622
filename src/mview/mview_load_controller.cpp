#include "mview/mview_load_controller.h"

#include <QPointer>
#include <algorithm>
#include <climits>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/password_broker.h"
#include "image/frame_suffix.h"
#include "core/string_utils.h"
#include "platform/start_trace.h"
#include "thumbnails/thumbnail_stores.h"

namespace {

// Priorities: the screen in paint order far above the look-ahead.
constexpr int kVisiblePriority = 1 << 24;
constexpr int kLookAheadPriority = 1 << 12;
// Thumbnails made only for the stores: below everything the window asks for.
constexpr int kBackgroundPriority = INT_MIN + 1;
// At most this many entries of one folder are made ahead for the stores.
constexpr size_t kMaxBackground = 20000;

bool IsMetafile(const std::string& name) {
    const std::string ext = ov::AsciiLowerCase(ov::ExtractFileExt(name));
    return ext == ".emf" || ext == ".wmf";
}

}  // namespace

TOVMLoadController::TOVMLoadController(TOVMEntryModel& model, const TOVMGeometry& geometry, TOVMDisplayCopies& copies,
                                       TOVMLoadHost& host)
    : model_(model), geometry_(geometry), copies_(copies), host_(host) {
    arrivedTimer_.setSingleShot(true);
    arrivedTimer_.setInterval(16);
    connect(&arrivedTimer_, &QTimer::timeout, this, [this] { FlushArrived(); });
}

TOVMLoadController::~TOVMLoadController() { loads_.Stop(); }

bool TOVMLoadController::NeedsLoad(const TOVImageInfo& e) const {
    return e.Kind == kEntryImage && e.Image == kNoStoreHandle && e.CachedImage == kNoStoreHandle &&
           !e.FileName.empty() && FrameSuffix(e.FileName) < 0 && !IsMetafile(e.FileName) &&
           !(geometry_.Params().Options & ovtxOnlyShowIcons);
}

TOVThumbRequest TOVMLoadController::MakeRequest(const TOVImageInfo& e, int priority, const TOVMLoadSettings& settings) const {
    TOVThumbRequest request;
    request.Id = e.EntryId;
    request.Source = e.FileName;
    request.Entry = model_.ArchiveItemOf(e);
    if (settings.StoreType == ovtNormal) {
        request.BoxWidth = request.BoxHeight = kFullSizeBox;
    } else {
        // Fitted to the picture box by the engine: the GUI thread only stores the copy.
        request.BoxWidth = std::max(1, geometry_.Metrics().BoxWidth);
        request.BoxHeight = std::max(1, geometry_.Metrics().BoxHeight);
    }
    request.Priority = priority;
    request.AdjustOrientation = settings.AdjustOrientation;
    // A photo may show its embedded (EXIF) thumbnail when that covers the box in the picture's
    // shape: a few kilobytes read instead of megapixels decoded, as other viewers of folders do.
    request.AllowEmbedded = settings.StoreType != ovtNormal;
    // Small pictures are stretched to the box on the worker, not on the GUI thread.
    request.Enlarge = settings.StoreType == ovtFastThumb && (geometry_.Params().Options & ovtxStretchSmallImages);
    return request;
}

bool TOVMLoadController::Queue(TOVImageInfo& e, int position) {
    if (e.Kind == kEntryFolder || e.Kind == kEntryStockFolder || FrameSuffix(e.FileName) >= 0 || IsMetafile(e.FileName) ||
        e.FileName.empty())
        return false;
    if (e.Image != kNoStoreHandle || e.CachedImage != kNoStoreHandle) return true;
    if (loads_.PoolSize() == 0) return false;
    const int priority = position < 0 ? kLookAheadPriority : kVisiblePriority - position;
    if (loads_.Known(e.EntryId)) {
        // A look-ahead ask of an entry already asked for leaves its request as it is.
        if (position >= 0) loads_.Want(e.EntryId, priority, false);
        return true;
    }
    const TOVMLoadSettings settings = host_.LoadSettings();
    loads_.Want(e.EntryId, priority, position < 0);
    loads_.Send({MakeRequest(e, priority, settings)}, settings.StoreType == ovtFastThumb);
    return true;
}

// Cells whose pictures arrived are repainted together, at most once a frame while pictures
// stream in, and at once when the screen has everything it waited for.
void TOVMLoadController::InvalidateArrived(const TOVImageInfo& e) {
    if (e.Hidden) return;
    const int margin = host_.LoadSettings().FrameMargin;
    arrived_ += QRect(e.Left - geometry_.X(), e.Top - geometry_.Y(), geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight)
                    .adjusted(-margin, -margin, margin + 1, margin + 1);
    arrivedX_ = geometry_.X(), arrivedY_ = geometry_.Y();
    if (loads_.ScreenComplete())
        FlushArrived();
    else if (!arrivedTimer_.isActive())
        arrivedTimer_.start();
}

void TOVMLoadController::FlushArrived() {
    arrivedTimer_.stop();
    if (arrived_.isEmpty()) return;
    // A scroll since then moved the cells: the whole view is repainted anyway.
    if (arrivedX_ == geometry_.X() && arrivedY_ == geometry_.Y()) host_.LoadRepaint(arrived_);
    arrived_ = QRegion();
}

void TOVMLoadController::NoteScreenComplete() {
    if (allDisplayed_ || !loads_.ScreenComplete()) return;
    allDisplayed_ = true;
    ov::TraceStart("grid: screen complete");
    host_.LoadScreenComplete();
}

// Runs on the GUI thread (TOVStarter drains the engine's results there).
void TOVMLoadController::Deliver(TOVThumbResult& result, const QImage& display) {
    if (!loads_.Arrived(result.Id)) return;  // cancelled meanwhile
    TOVImageInfo* e = model_.Find(result.Id);
    if (!e) return;  // the entry is gone: the result has nowhere to go
    // The last picture the screen waited for: everything on it is shown.
    struct TNotify {
        TOVMLoadController& controller;
        ~TNotify() { controller.NoteScreenComplete(); }
    } notify{*this};
    if (!result.Bitmap && display.isNull()) {
        if (result.Error.NeedsPassword() && result.Entry.Catalog) {
            // Thumbnails never ask: the window asks once for the archive, then loads again.
            if (loads_.NotePasswordFailure(e->EntryId, result))
                QTimer::singleShot(0, this, [this] { AskPasswordAndRetry(); });
        }
        if (e->Kind == kEntryImage) e->Kind = kEntryIcon;
        e->Locked = result.Error.NeedsPassword();
        host_.LoadFailed(*e, model_.IndexOf(*e));
        InvalidateArrived(*e);
        return;
    }
    e->Locked = false;
    e->OriginalWidth = result.OriginalWidth;
    e->OriginalHeight = result.OriginalHeight;
    if (result.ExifDate > 0) e->CreateDate = e->DateTaken = result.ExifDate;
    Store(*e, result, display);
    host_.LoadArrived(*e, model_.IndexOf(*e));
    InvalidateArrived(*e);
}

void TOVMLoadController::Store(TOVImageInfo& e, TOVThumbResult& result, const QImage& display) {
    const TOVMLoadSettings settings = host_.LoadSettings();
    if (settings.StoreType == ovtFastThumb && !result.Bitmap) {
        copies_.Store(e, display);
    } else if (settings.StoreType == ovtFastThumb) {
        copies_.StoreFitted(e, *result.Bitmap, display, settings.PictureBox, settings.CopyLook);
    } else if (result.Bitmap) {
        model_.List().FreeImage(e);
        e.Image = model_.List().Store().Add(*result.Bitmap);
    }
}

void TOVMLoadController::RetryLocked() {
    for (const auto& record : model_.List().Records())
        if (record->Locked && record->Kind == kEntryIcon) record->Kind = kEntryImage, record->Locked = false;
    dirty_ = true;
}

// Through the broker: one prompt for the archive however many entries failed (the preview may
// be asking too), a decline that holds until the archive is opened again, and the failed
// entries asked for again once a password is known.
void TOVMLoadController::AskPasswordAndRetry() {
    TOVMLoadRequests::TPasswordAsk ask = loads_.TakePasswordAsk();
    if (!ask.Catalog) return;
    QPointer<TOVMLoadController> self(this);
    TOVPasswordBroker::Instance().ObtainWhenFree(
        ask.Catalog, ask.Generation, ask.Why, TOVPasswordAsk::Automatic, [self, failed = std::move(ask.Failed)](bool retry) {
            if (!self) return;
            self->dirty_ = true;
            if (!retry) return;
            for (uint64_t id : failed)
                if (TOVImageInfo* e = self->model_.Find(id); e && e->Kind == kEntryIcon) e->Kind = kEntryImage;
            self->host_.LoadPasswordGiven();
        });
}

// The entries whose cells meet the client area, in screen order.
std::vector<TOVImageInfo*> TOVMLoadController::VisibleEntries(QSize clientSize) const {
    std::vector<TOVImageInfo*> visible;
    const TOVMLayoutMetrics& m = geometry_.Metrics();
    const QRect client(geometry_.X(), geometry_.Y(), clientSize.width(), clientSize.height());
    const TOVImageInfo& first = *model_.At(geometry_.Shown().front());
    const int columns = std::max(1, m.Columns);
    const int firstRow = std::max(0, (geometry_.Y() - first.Top) / m.PitchHeight - 1);
    const int lastRow = (geometry_.Y() + client.height() - first.Top) / m.PitchHeight + 1;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < columns; ++column) {
            const size_t slot = size_t(row) * size_t(columns) + size_t(column);
            if (slot >= geometry_.Shown().size()) break;
            TOVImageInfo& e = *model_.At(geometry_.Shown()[slot]);
            if (QRect(e.Left, e.Top, m.CellWidth, m.CellHeight).intersects(client)) visible.push_back(&e);
        }
    return visible;
}

// Stored pictures far out of view are dropped (they can be loaded again).
void TOVMLoadController::DropFarPictures(const std::vector<TOVImageInfo*>& visible, const TOVMLoadSettings& settings) {
    const int keep = std::max(settings.LookAheadCount < 0 ? int(visible.size()) : settings.LookAheadCount, settings.KeepWindow);
    if (settings.KeepWindow < 0 || model_.List().Store().Count() <= int(visible.size()) + 2 * keep) return;
    int lo = INT32_MAX, hi = -1;
    for (const TOVImageInfo* e : visible) lo = std::min(lo, e->Position), hi = std::max(hi, e->Position);
    for (const auto& record : model_.List().Records())
        if (record->Image != kNoStoreHandle && record->LoadPending && (record->Position < lo - keep || record->Position > hi + keep + 1))
            model_.List().FreeImage(*record);
}

void TOVMLoadController::Refresh() {
    dirty_ = false;
    allDisplayed_ = false;  // another screen: it is complete when its last picture is in
    if (geometry_.Shown().empty() || geometry_.Metrics().PitchHeight <= 0) return;
    // A change of the picture box makes the requests in the engine useless.
    loads_.UseBox(geometry_.Metrics().BoxWidth, geometry_.Metrics().BoxHeight);
    const std::vector<TOVImageInfo*> visible = VisibleEntries(host_.LoadClient());
    if (visible.empty()) return;
    const TOVMLoadSettings settings = host_.LoadSettings();

    bool allShown = true;
    std::unordered_set<uint64_t> wanted;
    std::vector<TOVThumbRequest> fresh;
    auto ask = [&](TOVImageInfo& e, int priority, bool ahead) {
        wanted.insert(e.EntryId);
        if (loads_.Want(e.EntryId, priority, ahead)) fresh.push_back(MakeRequest(e, priority, settings));
    };
    if (loads_.PoolSize() > 0) {
        int position = 0;
        for (TOVImageInfo* e : visible) {
            if (!NeedsLoad(*e)) continue;
            allShown = false;
            ask(*e, kVisiblePriority - position++, false);
        }
        // The look-ahead: the entries after the last visible one.
        const TOVImageInfo* last = visible.back();
        size_t slot = size_t(last->Row) * size_t(std::max(1, geometry_.Metrics().Columns)) + size_t(last->Column) + 1;
        const int ahead = settings.LookAheadCount < 0 ? int(visible.size()) : settings.LookAheadCount;
        for (int n = 0; n < ahead && slot < geometry_.Shown().size(); ++n, ++slot) {
            TOVImageInfo& e = *model_.At(geometry_.Shown()[slot]);
            if (NeedsLoad(e)) ask(e, kLookAheadPriority - n, true);
        }
    }
    if (!fresh.empty() && ov::TracingStart()) ov::TraceStart(("grid: " + std::to_string(fresh.size()) + " thumbnails asked").c_str());
    loads_.Send(fresh, settings.StoreType == ovtFastThumb);
    // Requests for entries that left the screen go, unless the keep window says to keep them.
    if (settings.KeepWindow >= 0) loads_.KeepOnly(wanted);
    DropFarPictures(visible, settings);
    host_.LoadScreenSeen(visible);
    SendBackground();
    if (allShown && !allDisplayed_) {
        allDisplayed_ = true;
        host_.LoadScreenComplete();
    } else if (!allShown) {
        allDisplayed_ = false;
    }
}

// While nothing else is asked, the rest of the folder goes into the thumbnail stores (the cache
// of archive items, the desktop's thumbnails of plain files), so that the next visit finds it
// made. Looked at again only when the folder grew or everything was cancelled.
void TOVMLoadController::SendBackground() {
    const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
    const TOVMLoadSettings settings = host_.LoadSettings();
    if (!stores || loads_.PoolSize() == 0 || settings.StoreType == ovtNormal) return;
    // The screen first: nothing is made ahead while the preview decodes its picture (its end
    // sends what waits).
    if (host_.LoadPreviewBusy()) return;
    const bool cache = stores->Cache() != nullptr, desktop = stores->Desktop() && settings.AdjustOrientation;
    if (!cache && !desktop) return;
    if (backgroundGeneration_ != loads_.CancelGeneration()) backgroundGeneration_ = loads_.CancelGeneration(), backgroundScanned_ = 0;
    std::vector<TOVThumbRequest> requests;
    auto add = [&](const TOVImageInfo& e) {
        if (!NeedsLoad(e) || loads_.Known(e.EntryId) || loads_.BackgroundSent(e.EntryId)) return;
        TOVThumbRequest request = MakeRequest(e, kBackgroundPriority, settings);
        if (request.Entry.Catalog ? !cache : !desktop || IsArchivePath(request.Source, false)) return;
        requests.push_back(std::move(request));
    };
    // Entries asked for on screen are left to those requests; the ones that left the screen
    // before their picture came are made for the stores after all.
    for (uint64_t id : loads_.TakeDropped())
        if (const TOVImageInfo* e = model_.Find(id)) add(*e);
    if (backgroundScanned_ != geometry_.Shown().size()) {
        backgroundScanned_ = geometry_.Shown().size();
        for (int slot : geometry_.Shown()) {
            if (loads_.BackgroundCount() + requests.size() >= kMaxBackground) break;
            add(*model_.At(slot));
        }
    }
    loads_.SendBackground(std::move(requests), settings.StoreType == ovtFastThumb);
}
