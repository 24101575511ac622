/*
 * Starts a cell's drawing, creating its entry if new, and reads back where its lines were drawn.
 */
#include "mview/mview_text_cache.h"

void TOVMTextCache::BeginCell(uint64_t id) {
    current_ = &texts_[id];
    current_->Rects = {};
}

QRect TOVMTextCache::Rect(uint64_t id, TOVMTextPos position) const {
    const auto found = texts_.find(id);
    return found == texts_.end() ? QRect() : found->second.Rects[position];
}
