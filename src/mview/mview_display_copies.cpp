/*
 * Keeps one display-sized copy per entry in its own image list, linked both ways: the record holds
 * the copy's handle in CachedImage, and owners_ maps that handle back to the record. Kept returns
 * the copy or forgets one the cache has lost. For makes a copy from the stored picture when none
 * is kept, and StoreFitted takes one the engine made already. Store and Drop change the handle and
 * owners_ together, and Trim evicts the least recently used copies.
 */
#include "mview/mview_display_copies.h"

#include <cstdlib>
#include <string>

#include "mview/display_copy.h"

namespace {

// A nameless entry's copy is named by its id with a trailing slash, e.g. id 42 gives "42/".
std::string CopyName(const TOVImageInfo& e) { return e.FileName.empty() ? std::to_string(e.EntryId) + "/" : e.FileName; }

}  // namespace

TOVMDisplayCopies::TOVMDisplayCopies() : cache_(std::make_unique<TOVVirtualImageList>("ICACHE", 100)) {}

TOVMDisplayCopies::~TOVMDisplayCopies() = default;

QImage TOVMDisplayCopies::Kept(TOVImageInfo& e) {
    if (e.CachedImage == kNoStoreHandle) return {};
    QImage cached = cache_->Image(e.CachedImage);
    // A handle whose image the cache no longer returns is dropped, so the record stops pointing at
    // it.
    if (!cached.isNull()) return cached;
    Drop(e);
    return {};
}

QImage TOVMDisplayCopies::For(TOVImageInfo& e, TOVVirtualImageList& store, QSize box, const TOVMCopyLook& look, bool* made) {
    if (made) *made = false;
    if (QImage kept = Kept(e); !kept.isNull()) return kept;
    if (e.Image == kNoStoreHandle) return {};
    QImage copy;
    store.WithBitmap(e.Image, [&](const TOVBitmap& bitmap) {
        const QSize size = FitSize(bitmap.Width(), bitmap.Height(), box.width(), box.height(), look.Stretch);
        copy = MakeDisplayCopy(bitmap, size, look.Filter, look.Alpha);
    });
    if (copy.isNull()) return {};
    Store(e, copy);
    // A copy is returned even when AddImage gave no handle; made is then false, because nothing
    // was kept.
    if (made) *made = e.CachedImage != kNoStoreHandle;
    return copy;
}

void TOVMDisplayCopies::StoreFitted(TOVImageInfo& e, const TOVBitmap& picture, const QImage& display, QSize box,
                                    const TOVMCopyLook& look) {
    QSize size = FitSize(picture.Width(), picture.Height(), box.width(), box.height(), look.Stretch);
    // The engine fitted the picture to this box already (its rounding may differ by a pixel):
    // then it is only converted, never scaled again.
    if (picture.Width() <= box.width() && picture.Height() <= box.height() &&
        (std::abs(picture.Width() - size.width()) <= 1 && std::abs(picture.Height() - size.height()) <= 1))
        size = QSize(picture.Width(), picture.Height());
    // The engine's copy is used only when it has exactly the fitted size and alpha is kept;
    // otherwise the picture is converted again at that size.
    const bool ready = !display.isNull() && display.size() == size && look.Alpha;
    Store(e, ready ? display : MakeDisplayCopy(picture, size, look.Filter, look.Alpha));
}

void TOVMDisplayCopies::Store(TOVImageInfo& e, const QImage& copy) {
    if (copy.isNull()) return;
    // The old copy is deleted first so the cache does not hold two copies for one record.
    Drop(e);
    e.CachedImage = cache_->AddImage(copy, CopyName(e));
    if (e.CachedImage != kNoStoreHandle) owners_[e.CachedImage] = &e;
}

void TOVMDisplayCopies::Drop(TOVImageInfo& e) {
    if (e.CachedImage == kNoStoreHandle) return;
    owners_.erase(e.CachedImage);
    cache_->Delete(e.CachedImage);
    e.CachedImage = kNoStoreHandle;
}

void TOVMDisplayCopies::Clear(const std::vector<std::unique_ptr<TOVImageInfo>>& records) {
    // Only the records passed lose their handles; the cache and owners_ are emptied whole.
    for (const auto& record : records) record->CachedImage = kNoStoreHandle;
    owners_.clear();
    cache_->Clear();
}

void TOVMDisplayCopies::Trim(int64_t limit, const std::function<bool(const TOVImageInfo& entry)>& keep) {
    if (cache_->LiveBytes() <= limit) return;
    for (TOVStoreHandle handle : cache_->LeastRecentlyUsed()) {
        // Eviction runs down to three quarters of the limit, e.g. a limit of 100 MB stops at 75
        // MB, so the next few paints do not trigger another trim.
        if (cache_->LiveBytes() <= limit * 3 / 4) break;
        const auto owner = owners_.find(handle);
        if (owner != owners_.end()) {
            TOVImageInfo& e = *owner->second;
            if (keep(e)) continue;
            e.CachedImage = kNoStoreHandle;
            owners_.erase(owner);
        }
        // A handle with no owner record is deleted as well.
        cache_->Delete(handle);
    }
}
