/*
 * Holds thumbnails made ahead of requests, all for one box, and counts their bytes in a budget
 * shared with other holders. MakeFor picks the box and drops thumbnails of another; Keep adds only
 * for that box; Find and Has answer only requests of that box.
 */
#include "thumbnails/kept_thumbnails.h"

namespace {

size_t BitmapBytes(const TOVThumbResult& result) {
    // Four bytes a pixel: 200x150 gives 120000. Without a bitmap, zero.
    return result.Bitmap ? size_t(result.Bitmap->Width()) * size_t(result.Bitmap->Height()) * 4 : 0;
}

}  // namespace

std::optional<TOVThumbResult> TOVKeptThumbnails::Find(int32_t item, const TOVThumbRequest& request) const {
    std::lock_guard lock(lock_);
    if (!SameThumbBox(request, box_)) return std::nullopt;
    auto found = kept_.find(item);
    if (found == kept_.end()) return std::nullopt;
    return found->second;
}

bool TOVKeptThumbnails::Has(int32_t item, const TOVThumbRequest& request) const {
    std::lock_guard lock(lock_);
    return SameThumbBox(request, box_) && kept_.count(item);
}

void TOVKeptThumbnails::MakeFor(const TOVThumbRequest& box) {
    std::lock_guard lock(lock_);
    if (SameThumbBox(box, box_)) return;
    ClearLocked();
    box_ = box;
}

bool TOVKeptThumbnails::Keep(int32_t item, const TOVThumbRequest& box, const TOVThumbResult& made) {
    std::lock_guard lock(lock_);
    // Full is checked before adding, so the last one kept may take used past limit; an item
    // already kept is refused, so its bytes are never counted twice.
    if (!made.Bitmap || budget_->Full() || !SameThumbBox(box, box_) || kept_.count(item)) return false;
    const size_t bytes = BitmapBytes(made);
    kept_.emplace(item, made);
    bytes_ += bytes;
    budget_->used += bytes;
    return true;
}

void TOVKeptThumbnails::Clear() {
    std::lock_guard lock(lock_);
    ClearLocked();
}

void TOVKeptThumbnails::ClearLocked() {
    kept_.clear();
    // Gives back only the bytes this holder added.
    budget_->used -= bytes_;
    bytes_ = 0;
}
