// The thumbnail view's loading front: its requests by index handed to the load controller
// (mview_load_controller.h), and what the controller asks of the view.
#include "archive/archive_catalog.h"
#include "archive/password_broker.h"
#include "core/string_utils.h"
#include "mview/ovanta_mview.h"
#include "platform/exceptions.h"
#include "view/ovanta_view.h"

void TOVCustomMView::SetThreadPoolSize(int value) {
    // The value is clamped the way SetPoolSize clamps it, so an unchanged size neither marks the
    // requests dirty nor repaints.
    if (std::max(0, value) == loads_.Requests().PoolSize()) return;
    loads_.Requests().SetPoolSize(value);
    loads_.MarkDirty();
    viewport()->update();
}

bool TOVCustomMView::QueueEntryLoad(int index, int position) {
    AssertGuiThread();
    TOVImageInfo* e = At(index);
    // An out-of-range index throws; a false return is kept for entries that were never queued.
    if (!e) throw EOVException(ov::FormatText("Index out of bounds (%d)", index));
    return loads_.Queue(*e, position);
}

void TOVCustomMView::CancelEntryLoad(int index) {
    AssertGuiThread();
    // An out-of-range index is ignored.
    if (const TOVImageInfo* e = At(index)) loads_.Requests().Cancel(e->EntryId);
}

void TOVCustomMView::CancelAllLoads() {
    AssertGuiThread();
    loads_.Requests().CancelAll();
}

void TOVCustomMView::WaitForLoads() {
    // Each round paints, which ends in the load refresh, and then waits for the engine. The loop
    // stops once nothing is pending, and after 1000 rounds at most.
    for (int round = 0; round < 1000; ++round) {
        PaintNow();
        if (!loads_.Requests().WaitIdle()) return;
    }
}

void TOVCustomMView::InvalidateEntry(const TOVImageInfo& e) {
    if (e.Hidden) return;
    // The cell is grown by SelectionWidth on each side, plus one on the right and bottom, so the
    // selection frame is repainted too; this matches the hit test in PaintArea.
    viewport()->update(QRect(e.Left - geometry_.X(), e.Top - geometry_.Y(), geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight)
                           .adjusted(-SelectionWidth, -SelectionWidth, SelectionWidth + 1, SelectionWidth + 1));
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
    // The broker is told of the reopen before the retry, so the retried loads can bring the
    // password prompt again.
    TOVPasswordBroker::Instance().Reopened(item.Catalog->FileName());  // the user's own command
    // The locked entries are asked for again: their failures bring the prompt.
    loads_.RetryLocked();
    viewport()->update();
}

// --- what the load controller asks ---

TOVMLoadSettings TOVCustomMView::LoadSettings() const {
    TOVMLoadSettings settings;
    settings.StoreType = StoreType;
    settings.AdjustOrientation = AdjustOrientation;
    settings.LookAheadCount = LookAheadCount;
    settings.KeepWindow = KeepWindow;
    settings.CopyLook = CopyLook();
    settings.PictureBox = PictureBox();
    settings.FrameMargin = SelectionWidth;
    return settings;
}

QSize TOVCustomMView::LoadClient() const { return viewport()->size(); }

void TOVCustomMView::LoadRepaint(const QRegion& region) { viewport()->update(region); }

void TOVCustomMView::LoadArrived(TOVImageInfo& e, int index) {
    // The thumbnail stands in only when the preview is on this entry and is showing it.
    if (attached_ && index == selection_.Current() && PreviewKey(index) == shownKey_) ShowThumbnailInPreview(e);
    if (OnImageLoaded) OnImageLoaded(*this, index);
}

void TOVCustomMView::LoadFailed(TOVImageInfo&, int index) {
    if (OnImageLoadFailed) OnImageLoadFailed(*this, index);
}

void TOVCustomMView::LoadScreenComplete() {
    if (OnAllDisplayed) OnAllDisplayed(*this);
}

// Text rectangles are kept for what is on screen.
void TOVCustomMView::LoadScreenSeen(const std::vector<TOVImageInfo*>& visible) {
    // Pruning starts only past 4 entries per visible entry plus 64: with 20 on screen, more than
    // 144 rectangles.
    if (textRects_.size() <= 4 * visible.size() + 64) return;
    std::unordered_set<uint64_t> onScreen;
    for (const TOVImageInfo* e : visible) onScreen.insert(e->EntryId);
    // erase returns the next iterator, so the loop walks the map while removing from it.
    for (auto it = textRects_.begin(); it != textRects_.end();) it = onScreen.count(it->first) ? std::next(it) : textRects_.erase(it);
}

bool TOVCustomMView::LoadPreviewBusy() const { return attached_ && attached_->LoadRunning(); }

void TOVCustomMView::LoadPasswordGiven() {
    viewport()->update();
    // The preview's picture failed for the same want of a password: it is loaded again.
    shownKey_.clear();
    RequestPreviewUpdate();
}
