/*
 * Keeps three structures in step: the owned entry records in order, an id-to-record map for stable
 * lookups, and TIOMultiParams with one optional parameter slot per position. Insert, Delete, Swap
 * and Clear each change the records, then the parameters at the same index (which notes the change
 * for the view), then call OnChange. Pictures live in the store by handle and are freed when their
 * entry goes.
 */
#include "mview/multi_bitmap.h"

#include <algorithm>
#include <utility>

// A negative index reads slot 0, and an index past the end grows the vector with empty slots. A
// new slot copies its predecessor only when that slot exists: At(3) after At(2) copies slot 2, but
// At(5) with slot 4 empty starts from the defaults.
TIOParams& TIOMultiParams::At(int index) {
    if (index < 0) index = 0;
    if (size_t(index) >= params_.size()) params_.resize(size_t(index) + 1);
    auto& slot = params_[size_t(index)];
    if (!slot) {
        slot = std::make_unique<TIOParams>();
        if (index > 0 && params_[size_t(index) - 1]) slot->Assign(*params_[size_t(index) - 1]);
    }
    return *slot;
}

// The index is clamped to 0..size, so inserting past the end appends. The empty slot is filled on
// the first At.
void TIOMultiParams::Insert(int index) {
    index = std::clamp(index, 0, int(params_.size()));
    params_.insert(params_.begin() + index, nullptr);
    Note(ovpuInsert, index);
}

// An index out of range changes nothing but is still noted as the last change.
void TIOMultiParams::Delete(int index) {
    if (index >= 0 && size_t(index) < params_.size()) params_.erase(params_.begin() + index);
    Note(ovpuDelete, index);
}

void TIOMultiParams::Swap(int a, int b) {
    if (a >= 0 && b >= 0 && size_t(a) < params_.size() && size_t(b) < params_.size()) std::swap(params_[size_t(a)], params_[size_t(b)]);
    Note(ovpuSwap, a, b);
}

void TIOMultiParams::Clear() {
    params_.clear();
    Note(ovpuClear, 0);
}

// Returns the last noted change and resets it to ovpuNone, so each change is reported once.
TOVParamsChange TIOMultiParams::TakeLastChange() { return std::exchange(last_, TOVParamsChange{}); }

TOVMultiBitmap::TOVMultiBitmap(TOVCustomMView* owner, bool useFile)
    : owner_(owner), useFile_(useFile), store_(std::make_unique<TOVVirtualImageList>("ILIST", 100, useFile)) {}

TOVMultiBitmap::~TOVMultiBitmap() = default;

// EntryId comes from a counter that only grows, so this list never reuses an id. byId_ holds a raw
// pointer to the record, which stays valid as its unique_ptr moves within the vector.
TOVImageInfo& TOVMultiBitmap::Insert(int index) {
    index = std::clamp(index, 0, Count());
    auto record = std::make_unique<TOVImageInfo>();
    record->Owner = this;
    record->BackgroundColor = DefaultBackground;
    record->EntryId = nextEntryId_++;
    TOVImageInfo& result = *record;
    byId_[result.EntryId] = &result;
    entries_.insert(entries_.begin() + index, std::move(record));
    params_.Insert(index);
    if (OnChange) OnChange();
    return result;
}

void TOVMultiBitmap::FreeImage(TOVImageInfo& entry) {
    if (entry.Image != kNoStoreHandle) store_->Delete(entry.Image);
    entry.Image = kNoStoreHandle;
}

// The picture and the id entry are dropped before the record is destroyed; after that, Find on the
// old id returns null.
void TOVMultiBitmap::Delete(int index) {
    TOVImageInfo* entry = Entry(index);
    if (!entry) return;
    FreeImage(*entry);
    byId_.erase(entry->EntryId);
    entries_.erase(entries_.begin() + index);
    params_.Delete(index);
    if (OnChange) OnChange();
}

// Only the owning pointers swap, so records keep their addresses and byId_ needs no change.
void TOVMultiBitmap::Swap(int a, int b) {
    if (!Entry(a) || !Entry(b)) return;
    std::swap(entries_[size_t(a)], entries_[size_t(b)]);
    params_.Swap(a, b);
    if (OnChange) OnChange();
}

void TOVMultiBitmap::Clear() {
    entries_.clear();
    byId_.clear();
    params_.Clear();
    ResetStore();
    if (OnChange) OnChange();
}

void TOVMultiBitmap::ResetStore() { store_->Clear(); }
