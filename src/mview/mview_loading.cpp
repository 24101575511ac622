// On-demand loading of the thumbnail view: after each paint the entries on screen (and the
// look-ahead) are asked of the thumbnail engine in screen order, requests for entries that left
// the screen are cancelled, and results come back on the GUI thread by entry id, so sorting,
// inserting, deleting or clearing while loads run never puts a picture on the wrong entry.
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/password_broker.h"
#include "platform/exceptions.h"
#include "platform/start_trace.h"
#include "core/string_utils.h"
#include "mview/ovanta_mview.h"
#include "thumbnails/thumbnail_stores.h"
#include "view/ovanta_view.h"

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

void TOVCustomMView::SetThreadPoolSize(int value) {
    if (std::max(0, value) == loads_.PoolSize()) return;
    loads_.SetPoolSize(value);
    loadsDirty_ = true;
    viewport()->update();
}

bool TOVCustomMView::NeedsLoad(const TOVImageInfo& e) const {
    return e.Kind == kEntryImage && e.Image == kNoStoreHandle && e.CachedImage == kNoStoreHandle &&
           !e.FileName.empty() && FrameSuffix(e.FileName) < 0 && !IsMetafile(e.FileName) &&
           !(geometry_.Params().Options & ovtxOnlyShowIcons);
}

TOVThumbRequest TOVCustomMView::MakeRequest(const TOVImageInfo& e, int priority) const {
    TOVThumbRequest request;
    request.Id = e.EntryId;
    request.Source = e.FileName;
    request.Entry = ArchiveItemOf(e);
    if (StoreType == ovtFastThumb) {
        // Fitted to the picture box by the engine: the GUI thread only stores the copy.
        request.BoxWidth = std::max(1, geometry_.Metrics().BoxWidth);
        request.BoxHeight = std::max(1, geometry_.Metrics().BoxHeight);
    } else if (StoreType == ovtThumb) {
        request.BoxWidth = std::max(1, geometry_.Metrics().BoxWidth);
        request.BoxHeight = std::max(1, geometry_.Metrics().BoxHeight);
    } else {
        request.BoxWidth = request.BoxHeight = kFullSizeBox;
    }
    request.Priority = priority;
    request.AdjustOrientation = AdjustOrientation;
    // A photo may show its embedded (EXIF) thumbnail when that covers the box in the picture's
    // shape: a few kilobytes read instead of megapixels decoded, as other viewers of folders do.
    request.AllowEmbedded = StoreType != ovtNormal;
    // Small pictures are stretched to the box on the worker, not on the GUI thread.
    request.Enlarge = StoreType == ovtFastThumb && (geometry_.Params().Options & ovtxStretchSmallImages);
    return request;
}

bool TOVCustomMView::QueueEntryLoad(int index, int position) {
    AssertGuiThread();
    TOVImageInfo* e = At(index);
    if (!e) throw EOVException(ov::FormatText("Index out of bounds (%d)", index));
    if (e->Kind == kEntryFolder || e->Kind == kEntryStockFolder || FrameSuffix(e->FileName) >= 0 ||
        IsMetafile(e->FileName) || e->FileName.empty())
        return false;
    if (e->Image != kNoStoreHandle || e->CachedImage != kNoStoreHandle) return true;
    if (loads_.PoolSize() == 0) return false;
    const int priority = position < 0 ? kLookAheadPriority : kVisiblePriority - position;
    if (loads_.Known(e->EntryId)) {
        // A look-ahead ask of an entry already asked for leaves its request as it is.
        if (position >= 0) loads_.Want(e->EntryId, priority, false);
        return true;
    }
    loads_.Want(e->EntryId, priority, position < 0);
    loads_.Send({MakeRequest(*e, priority)}, StoreType == ovtFastThumb);
    return true;
}

void TOVCustomMView::CancelEntryLoad(int index) {
    AssertGuiThread();
    if (const TOVImageInfo* e = At(index)) loads_.Cancel(e->EntryId);
}

void TOVCustomMView::CancelAllLoads() {
    AssertGuiThread();
    loads_.CancelAll();
}

void TOVCustomMView::WaitForLoads() {
    for (int round = 0; round < 1000; ++round) {
        PaintNow();
        if (!loads_.WaitIdle()) return;
    }
}

void TOVCustomMView::InvalidateEntry(const TOVImageInfo& e) {
    if (e.Hidden) return;
    viewport()->update(QRect(e.Left - geometry_.X(), e.Top - geometry_.Y(), geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight)
                           .adjusted(-SelectionWidth, -SelectionWidth, SelectionWidth + 1, SelectionWidth + 1));
}

// Cells whose pictures arrived are repainted together, at most once a frame while pictures
// stream in, and at once when the screen has everything it waited for.
void TOVCustomMView::InvalidateArrived(const TOVImageInfo& e) {
    if (e.Hidden) return;
    arrived_ += QRect(e.Left - geometry_.X(), e.Top - geometry_.Y(), geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight)
                    .adjusted(-SelectionWidth, -SelectionWidth, SelectionWidth + 1, SelectionWidth + 1);
    arrivedViewX_ = geometry_.X(), arrivedViewY_ = geometry_.Y();
    if (loads_.ScreenComplete())
        FlushArrived();
    else if (!arrivedTimer_.isActive())
        arrivedTimer_.start();
}

void TOVCustomMView::FlushArrived() {
    arrivedTimer_.stop();
    if (arrived_.isEmpty()) return;
    // A scroll since then moved the cells: the whole view is repainted anyway.
    if (arrivedViewX_ == geometry_.X() && arrivedViewY_ == geometry_.Y()) viewport()->update(arrived_);
    arrived_ = QRegion();
}

// Runs on the GUI thread (TOVStarter drains the engine's results there).
void TOVCustomMView::DeliverResult(TOVThumbResult& result, const QImage& display) {
    AssertGuiThread();
    if (!loads_.Arrived(result.Id)) return;  // cancelled meanwhile
    TOVImageInfo* e = model_.List().Find(result.Id);
    if (!e) return;  // the entry is gone: the result has nowhere to go
    // The last picture the screen waited for: everything on it is shown.
    struct TNotify {
        TOVCustomMView& view;
        ~TNotify() {
            if (!view.allDisplayed_ && view.loads_.ScreenComplete()) {
                view.allDisplayed_ = true;
                ov::TraceStart("grid: screen complete");
                if (view.OnAllDisplayed) view.OnAllDisplayed(view);
            }
        }
    } notify{*this};
    if (!result.Bitmap && display.isNull()) {
        if (result.Error.NeedsPassword() && result.Entry.Catalog) {
            // Thumbnails never ask: the window asks once for the archive, then loads again.
            if (loads_.NotePasswordFailure(e->EntryId, result))
                QTimer::singleShot(0, this, [this] { AskPasswordAndRetry(); });
        }
        if (e->Kind == kEntryImage) e->Kind = kEntryIcon;
        e->Locked = result.Error.NeedsPassword();
        if (OnImageLoadFailed) OnImageLoadFailed(*this, IndexOf(*e));
        InvalidateArrived(*e);
        return;
    }
    e->Locked = false;
    e->OriginalWidth = result.OriginalWidth;
    e->OriginalHeight = result.OriginalHeight;
    if (result.ExifDate > 0) e->CreateDate = e->DateTaken = result.ExifDate;
    if (StoreType == ovtFastThumb && !result.Bitmap) {
        copies_.Store(*e, display);
    } else if (StoreType == ovtFastThumb) {
        copies_.StoreFitted(*e, *result.Bitmap, display, PictureBox(), CopyLook());
    } else if (result.Bitmap) {
        model_.List().FreeImage(*e);
        e->Image = model_.List().Store().Add(*result.Bitmap);
    }
    const int index = IndexOf(*e);
    if (attached_ && index == selection_.Current() && PreviewKey(index) == shownKey_) ShowThumbnailInPreview(*e);
    if (OnImageLoaded) OnImageLoaded(*this, index);
    InvalidateArrived(*e);
}

bool TOVCustomMView::EntryLocked(int index) const {
    const TOVImageInfo* e = At(index);
    return e && e->Locked;
}

void TOVCustomMView::AskPasswordAgain(int index) {
    const TOVImageInfo* e = At(index);
    if (!e || !e->Locked) return;
    const TOVEntryHandle item = ArchiveItemOf(*e);
    if (!item.Catalog) return;
    TOVPasswordBroker::Instance().Reopened(item.Catalog->FileName());  // the user's own command
    // The locked entries are asked for again: their failures bring the prompt.
    for (const auto& record : model_.List().Records())
        if (record->Locked && record->Kind == kEntryIcon) record->Kind = kEntryImage, record->Locked = false;
    loadsDirty_ = true;
    viewport()->update();
}

// Through the broker: one prompt for the archive however many entries failed (the preview may
// be asking too), a decline that holds until the archive is opened again, and the failed
// entries asked for again once a password is known.
void TOVCustomMView::AskPasswordAndRetry() {
    TOVMLoadRequests::TPasswordAsk ask = loads_.TakePasswordAsk();
    if (!ask.Catalog) return;
    QPointer<TOVCustomMView> self(this);
    TOVPasswordBroker::Instance().ObtainWhenFree(
        ask.Catalog, ask.Generation, ask.Why, TOVPasswordAsk::Automatic, [self, failed = std::move(ask.Failed)](bool retry) {
            if (!self) return;
            self->loadsDirty_ = true;
            if (!retry) return;
            for (uint64_t id : failed)
                if (TOVImageInfo* e = self->model_.List().Find(id); e && e->Kind == kEntryIcon) e->Kind = kEntryImage;
            self->viewport()->update();
            // The preview's picture failed for the same want of a password: it is loaded again.
            self->shownKey_.clear();
            self->RequestPreviewUpdate();
        });
}

// After a paint: the screen's entries are asked for in screen order, the look-ahead after them,
// requests for entries that left the screen are cancelled, and pictures far out of view dropped.
void TOVCustomMView::RefreshLoadRequests() {
    AssertGuiThread();
    loadsDirty_ = false;
    allDisplayed_ = false;  // another screen: it is complete when its last picture is in
    if (geometry_.Shown().empty() || geometry_.Metrics().PitchHeight <= 0) return;
    // A change of the picture box makes the requests in the engine useless.
    loads_.UseBox(geometry_.Metrics().BoxWidth, geometry_.Metrics().BoxHeight);
    const QRect client(geometry_.X(), geometry_.Y(), viewport()->width(), viewport()->height());
    const TOVImageInfo& first = *At(geometry_.Shown().front());
    const int columns = std::max(1, geometry_.Metrics().Columns);
    const int firstRow = std::max(0, (geometry_.Y() - first.Top) / geometry_.Metrics().PitchHeight - 1);
    const int lastRow = (geometry_.Y() + client.height() - first.Top) / geometry_.Metrics().PitchHeight + 1;
    std::vector<TOVImageInfo*> visible;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < columns; ++column) {
            const size_t slot = size_t(row) * size_t(columns) + size_t(column);
            if (slot >= geometry_.Shown().size()) break;
            TOVImageInfo& e = *At(geometry_.Shown()[slot]);
            if (QRect(e.Left, e.Top, geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight).intersects(client)) visible.push_back(&e);
        }
    if (visible.empty()) return;

    bool allShown = true;
    std::unordered_set<uint64_t> wanted;
    std::vector<TOVThumbRequest> fresh;
    auto ask = [&](TOVImageInfo& e, int priority, bool ahead) {
        wanted.insert(e.EntryId);
        if (loads_.Want(e.EntryId, priority, ahead)) fresh.push_back(MakeRequest(e, priority));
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
        size_t slot = size_t(last->Row) * size_t(columns) + size_t(last->Column) + 1;
        const int ahead = LookAheadCount < 0 ? int(visible.size()) : LookAheadCount;
        for (int n = 0; n < ahead && slot < geometry_.Shown().size(); ++n, ++slot) {
            TOVImageInfo& e = *At(geometry_.Shown()[slot]);
            if (NeedsLoad(e)) ask(e, kLookAheadPriority - n, true);
        }
    }
    if (!fresh.empty() && ov::TracingStart()) ov::TraceStart(("grid: " + std::to_string(fresh.size()) + " thumbnails asked").c_str());
    loads_.Send(fresh, StoreType == ovtFastThumb);
    // Requests for entries that left the screen go, unless the keep window says to keep them.
    if (KeepWindow >= 0) loads_.KeepOnly(wanted);
    // Stored pictures far out of view are dropped (they can be loaded again).
    const int keep = std::max(LookAheadCount < 0 ? int(visible.size()) : LookAheadCount, KeepWindow);
    if (KeepWindow >= 0 && model_.List().Store().Count() > int(visible.size()) + 2 * keep) {
        int lo = INT32_MAX, hi = -1;
        for (const TOVImageInfo* e : visible) lo = std::min(lo, e->Position), hi = std::max(hi, e->Position);
        for (const auto& record : model_.List().Records())
            if (record->Image != kNoStoreHandle && record->LoadPending &&
                (record->Position < lo - keep || record->Position > hi + keep + 1))
                model_.List().FreeImage(*record);
    }
    // Text rectangles are kept for what is on screen.
    if (textRects_.size() > 4 * visible.size() + 64) {
        std::unordered_set<uint64_t> onScreen;
        for (const TOVImageInfo* e : visible) onScreen.insert(e->EntryId);
        for (auto it = textRects_.begin(); it != textRects_.end();)
            it = onScreen.count(it->first) ? std::next(it) : textRects_.erase(it);
    }
    SendBackgroundLoads();
    if (allShown && !allDisplayed_) {
        allDisplayed_ = true;
        if (OnAllDisplayed) OnAllDisplayed(*this);
    } else if (!allShown) {
        allDisplayed_ = false;
    }
}

// While nothing else is asked, the rest of the folder goes into the thumbnail stores (the cache
// of archive items, the desktop's thumbnails of plain files), so that the next visit finds it
// made. Looked at again only when the folder grew or everything was cancelled.
void TOVCustomMView::SendBackgroundLoads() {
    const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
    if (!stores || loads_.PoolSize() == 0 || StoreType == ovtNormal) return;
    // The screen first: nothing is made ahead while the preview decodes its picture (its end
    // sends what waits).
    if (attached_ && attached_->LoadRunning()) return;
    const bool cache = stores->Cache() != nullptr, desktop = stores->Desktop() && AdjustOrientation;
    if (!cache && !desktop) return;
    if (backgroundGeneration_ != loads_.CancelGeneration()) backgroundGeneration_ = loads_.CancelGeneration(), backgroundScanned_ = 0;
    std::vector<TOVThumbRequest> requests;
    auto add = [&](const TOVImageInfo& e) {
        if (!NeedsLoad(e) || loads_.Known(e.EntryId) || loads_.BackgroundSent(e.EntryId)) return;
        TOVThumbRequest request = MakeRequest(e, kBackgroundPriority);
        if (request.Entry.Catalog ? !cache : !desktop || IsArchivePath(request.Source, false)) return;
        requests.push_back(std::move(request));
    };
    // Entries asked for on screen are left to those requests; the ones that left the screen
    // before their picture came are made for the stores after all.
    for (uint64_t id : loads_.TakeDropped())
        if (const TOVImageInfo* e = model_.List().Find(id)) add(*e);
    if (backgroundScanned_ != geometry_.Shown().size()) {
        backgroundScanned_ = geometry_.Shown().size();
        for (int slot : geometry_.Shown()) {
            if (loads_.BackgroundCount() + requests.size() >= kMaxBackground) break;
            add(*At(slot));
        }
    }
    loads_.SendBackground(std::move(requests), StoreType == ovtFastThumb);
}
