#pragma once
// TOVMultiBitmap: the thumbnail view's image list. Keeps in step the ordered entry records, the
// picture store "ILIST" and the per-entry I/O parameters (made only when asked for). Changed on
// the GUI thread only; the store has its own lock.
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "image/io_params.h"
#include "mview/image_info.h"
#include "mview/virtual_image_list.h"

class TOVCustomMView;

enum TOVUpdateParamsOp : uint8_t {
    ovpuNone,
    ovpuInsert,
    ovpuDelete,
    ovpuMove,
    ovpuSwap,
    ovpuMoveGroup,
    ovpuClear,
    ovpuAllocate,
};

struct TOVParamsChange {
    TOVUpdateParamsOp Operation = ovpuNone;
    int Index = 0;
    int ParamEx = 0;
};

// One TIOParams per entry, made on first access (a new one copies the previous entry's when that
// exists): a list of 100,000 entries holds only the parameters someone asked for.
class TIOMultiParams {
public:
    TIOParams& At(int index);
    bool Has(int index) const { return index >= 0 && size_t(index) < params_.size() && params_[size_t(index)]; }
    void Insert(int index);
    void Delete(int index);
    void Swap(int a, int b);
    void Clear();
    void Resize(int count) { params_.resize(size_t(count)); }
    // The last change, read and reset by the view after each change.
    TOVParamsChange TakeLastChange();
    void Note(TOVUpdateParamsOp op, int index, int paramEx = 0) { last_ = {op, index, paramEx}; }

private:
    std::vector<std::unique_ptr<TIOParams>> params_;
    TOVParamsChange last_;
};

class TOVMultiBitmap {
public:
    explicit TOVMultiBitmap(TOVCustomMView* owner = nullptr, bool useFile = true);
    ~TOVMultiBitmap();

    int Count() const { return int(entries_.size()); }
    TOVImageInfo* Entry(int index) const {
        return index >= 0 && size_t(index) < entries_.size() ? entries_[size_t(index)].get() : nullptr;
    }
    // A new record with the default background at index (appended when index >= Count).
    TOVImageInfo& Insert(int index);
    // Removes the record and frees its picture.
    void Delete(int index);
    void Swap(int a, int b);
    void Clear();
    // Changes the order without per-swap bookkeeping (sorting); the parameters follow.
    std::vector<std::unique_ptr<TOVImageInfo>>& Records() { return entries_; }

    // The record with a stable id, or null when it is gone.
    TOVImageInfo* Find(uint64_t id) const {
        const auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }
    // The store locks itself: reading a size from a const list is fine.
    TOVVirtualImageList& Store() const { return *store_; }
    TIOMultiParams& Params() { return params_; }
    TColor DefaultBackground = 0xFFFFFF;
    TOVCustomMView* Owner() const { return owner_; }
    // Never: the browser's list has records of its own.
    bool IsVirtual() const { return false; }
    std::function<void()> OnChange;

    // Frees the picture of one entry from the store.
    void FreeImage(TOVImageInfo& entry);
    // Replaces the store with an empty one.
    void ResetStore();
    void SetCapacity(int value) { store_->SetCapacity(value), capacity_ = value; }

private:
    TOVCustomMView* owner_;
    bool useFile_;
    int capacity_ = 100;
    uint64_t nextEntryId_ = 1;
    std::vector<std::unique_ptr<TOVImageInfo>> entries_;
    std::unordered_map<uint64_t, TOVImageInfo*> byId_;
    std::unique_ptr<TOVVirtualImageList> store_;
    TIOMultiParams params_;
};
