/*
 * Stores pictures as serialised byte blocks in a growable file buffer and rebuilds an in-memory
 * copy only when one is asked for. Add and AddImage serialise outside the lock, then reserve a
 * block (first fit among free blocks, else at the end, growing the buffer), write it and give it a
 * handle from a recycled or new slot. WithBitmap, CopyTo and Image map a block back into a
 * TOVBitmap or QImage, move its handle to the back of recency_ and mapped_, and trim mapped_ to
 * capacity_ from the front. Delete unmaps, returns the block to free_ or shrinks used_, and
 * recycles the handle; every *Locked helper is only called with lock_ held.
 */
#include "mview/virtual_image_list.h"

#include <algorithm>
#include <cstring>

namespace {

// Size of the first allocation of an empty buffer, unless one block needs more.
constexpr int64_t kFirstStep = 256 * 1024;
// 256 palette entries of three bytes each.
constexpr int64_t kPaletteBytes = 768;

// Add writes and MapBitmapLocked reads rows with this same length, so the two always agree on the
// layout.
int64_t RowBytes(int width, TOVPixelFormat format) { return TOVBitmap::RowLength(width, kPixelFormatBits[format], 8); }

// Rows, then the palette for ov8p, then one alpha flag byte, then 8-bit alpha rows; for example,
// rows of 12 bytes and height 4 in ov8p without alpha give 48 + 768 + 1 = 817 bytes.
int64_t BitmapBytes(int width, int height, TOVPixelFormat format, bool alpha) {
    int64_t bytes = RowBytes(width, format) * height;
    if (format == ov8p) bytes += kPaletteBytes;
    bytes += 1;  // the alpha flag
    if (alpha) bytes += RowBytes(width, ov8g) * height;
    return bytes;
}

}  // namespace

// A capacity below 1 becomes 1, so the picture just mapped can always stay mapped.
TOVVirtualImageList::TOVVirtualImageList(std::string name, int capacity, bool useFile)
    : name_(std::move(name)), useFile_(useFile), capacity_(std::max(1, capacity)) {}

TOVVirtualImageList::~TOVVirtualImageList() = default;

int TOVVirtualImageList::Capacity() const {
    std::lock_guard guard(lock_);
    return capacity_;
}

// Lowering the capacity unmaps the least recently used pictures at once; kNoStoreHandle as the
// kept handle spares none.
void TOVVirtualImageList::SetCapacity(int value) {
    std::lock_guard guard(lock_);
    capacity_ = std::max(1, value);
    TrimMappedLocked(kNoStoreHandle);
}

// Out-of-range handles and slots freed by Delete give null; a freed slot may be handed out again
// by a later add, after which the old handle names the new picture.
TOVVirtualImageList::TItem* TOVVirtualImageList::ItemLocked(TOVStoreHandle handle) {
    if (handle < 0 || size_t(handle) >= items_.size() || !items_[size_t(handle)].live) return nullptr;
    return &items_[size_t(handle)];
}

// Forwards to the non-const lookup, which changes nothing.
const TOVVirtualImageList::TItem* TOVVirtualImageList::ItemLocked(TOVStoreHandle handle) const {
    return const_cast<TOVVirtualImageList*>(this)->ItemLocked(handle);
}

// The last freed slot is reused first; appending may reallocate items_, so callers take their
// TItem reference only after this call.
TOVStoreHandle TOVVirtualImageList::NewHandleLocked() {
    if (!freeHandles_.empty()) {
        const TOVStoreHandle handle = freeHandles_.back();
        freeHandles_.pop_back();
        return handle;
    }
    items_.emplace_back();
    return TOVStoreHandle(items_.size() - 1);
}

// First fit in position order, splitting off the rest: with free {1000: 500} and length 200,
// position is 1000 and free becomes {1200: 300}.
bool TOVVirtualImageList::ReserveLocked(int64_t length, int64_t& position) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < length) continue;
        position = it->first;
        const int64_t rest = it->second - length;
        free_.erase(it);
        if (rest > 0) free_[position + length] = rest;
        return true;
    }
    // Only when no free block fits and the tail lacks room does the buffer grow; if growth fails
    // nothing has changed and false is returned.
    if (used_ + length > buffer_.StoreSize()) {
        // The first allocation is max(256 KiB, length); for example, 100000 bytes allocates
        // 262144, and the next growth step is that block's length + 262144, so steps increase.
        const int64_t step = buffer_.IsAllocated() ? length + lastStep_ : std::max(kFirstStep, length);
        const int64_t size = std::max(used_ + length, buffer_.StoreSize() + step);
        const bool grown = buffer_.IsAllocated() ? buffer_.SetStoreSize(size) : buffer_.AllocateFile(name_, useFile_, size);
        if (!grown) return false;
        lastStep_ = step;
    }
    position = used_;
    used_ += length;
    return true;
}

// Merges with the following and then the preceding free block; if the result ends at used_, used_
// moves back instead of recording a free block, while the buffer itself keeps its size.
void TOVVirtualImageList::FreeBlockLocked(int64_t position, int64_t length) {
    auto next = free_.lower_bound(position);
    if (next != free_.end() && next->first == position + length) {
        length += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto before = std::prev(next);
        if (before->first + before->second == position) {
            position = before->first;
            length += before->second;
            free_.erase(before);
        }
    }
    // Example: free {0: 100}, live [100, 300), used_ 300; freeing [100, 300) merges to [0, 300)
    // and used_ becomes 0.
    if (position + length == used_) {
        used_ = position;  // the end of the buffer is free again
        return;
    }
    free_[position] = length;
}

// splice keeps list iterators valid, so use and mappedAt stay correct after the move.
void TOVVirtualImageList::TouchLocked(TOVStoreHandle handle, TItem& item) {
    recency_.splice(recency_.end(), recency_, item.use);
    if (item.mapped || !item.mappedImage.isNull()) mapped_.splice(mapped_.end(), mapped_, item.mappedAt);
    (void)handle;
}

// The item must not already be in mapped_; the new handle is spared by the trim so the caller can
// use it.
void TOVVirtualImageList::NoteMappedLocked(TOVStoreHandle handle, TItem& item) {
    item.mappedAt = mapped_.insert(mapped_.end(), handle);
    TrimMappedLocked(handle);
}

// Returns early for an unmapped item, so mappedAt is only erased when it is valid.
void TOVVirtualImageList::UnmapLocked(TItem& item) {
    if (!item.mapped && item.mappedImage.isNull()) return;
    mapped_.erase(item.mappedAt);
    item.mapped.reset();
    item.mappedImage = QImage();
}

// Walks from the least recently used; for example, capacity 2, mapped_ {5, 7, 9} and keep 9 unmaps
// 5 and leaves {7, 9}.
void TOVVirtualImageList::TrimMappedLocked(TOVStoreHandle keep) {
    auto it = mapped_.begin();
    while (int(mapped_.size()) > capacity_ && it != mapped_.end()) {
        const TOVStoreHandle handle = *it++;
        if (handle != keep) UnmapLocked(items_[size_t(handle)]);
    }
}

// Empty pictures and ovNull are refused; an alpha channel of another size is dropped.
TOVStoreHandle TOVVirtualImageList::Add(const TOVBitmap& bitmap, std::string label) {
    const int width = bitmap.Width(), height = bitmap.Height();
    const TOVPixelFormat format = bitmap.PixelFormat();
    if (width <= 0 || height <= 0 || format == ovNull) return kNoStoreHandle;
    const TOVBitmap* alpha = bitmap.ExistingAlphaChannel();
    const bool hasAlpha = alpha && alpha->Width() == width && alpha->Height() == height;
    const int64_t length = BitmapBytes(width, height, format, hasAlpha);
    const int64_t rowBytes = RowBytes(width, format);

    // Serialised outside the lock: bottom row first, palette, alpha flag, alpha rows.
    std::vector<uint8_t> bytes(size_t(length), 0);
    uint8_t* out = bytes.data();
    // MapBitmapLocked reads the rows in the same bottom-first order.
    for (int y = height - 1; y >= 0; --y, out += rowBytes) std::memcpy(out, bitmap.ScanLine(y), size_t(rowBytes));
    if (format == ov8p) {
        const auto& palette = bitmap.Palette();
        // A palette with fewer than 256 entries leaves the rest zero; entries past 256 are
        // ignored.
        for (size_t i = 0; i < 256 && i < palette.size(); ++i) std::memcpy(out + 3 * i, &palette[i], 3);
        out += kPaletteBytes;
    }
    *out++ = hasAlpha ? 1 : 0;
    if (hasAlpha) {
        const int64_t alphaBytes = RowBytes(width, ov8g);
        for (int y = height - 1; y >= 0; --y, out += alphaBytes) std::memcpy(out, alpha->ScanLine(y), size_t(alphaBytes));
    }

    // The lock is taken only for reservation, the write and bookkeeping.
    std::lock_guard guard(lock_);
    int64_t position = 0;
    if (!ReserveLocked(length, position)) return kNoStoreHandle;
    // A failed write gives the block back so it is not lost.
    if (!buffer_.WriteAt(bytes.data(), length, position)) {
        FreeBlockLocked(position, length);
        return kNoStoreHandle;
    }
    const TOVStoreHandle handle = NewHandleLocked();
    TItem& item = items_[size_t(handle)];
    // Clears whatever the reused slot held.
    item = TItem{};
    item.position = position, item.length = length;
    item.width = width, item.height = height, item.format = format, item.hasAlpha = hasAlpha;
    item.live = true;
    item.label = std::move(label);
    // The new picture is the most recently used but not mapped, unlike AddImage.
    item.use = recency_.insert(recency_.end(), handle);
    liveBytes_ += length;
    return handle;
}

// Converting to a 32-bit format makes each row width * 4 bytes without padding; a 100 x 50 image
// takes 20000 + 1 bytes, the last byte recording premultiplied alpha.
TOVStoreHandle TOVVirtualImageList::AddImage(const QImage& image, std::string label) {
    if (image.isNull()) return kNoStoreHandle;
    const bool premultiplied = image.hasAlphaChannel();
    const QImage source = image.convertToFormat(premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int width = source.width(), height = source.height();
    const int64_t rowBytes = int64_t(width) * 4;
    const int64_t length = rowBytes * height + 1;
    std::vector<uint8_t> bytes(size_t(length), 0);
    uint8_t* out = bytes.data();
    for (int y = height - 1; y >= 0; --y, out += rowBytes) std::memcpy(out, source.constScanLine(y), size_t(rowBytes));
    *out = premultiplied ? 1 : 0;

    std::lock_guard guard(lock_);
    int64_t position = 0;
    if (!ReserveLocked(length, position)) return kNoStoreHandle;
    if (!buffer_.WriteAt(bytes.data(), length, position)) {
        FreeBlockLocked(position, length);
        return kNoStoreHandle;
    }
    const TOVStoreHandle handle = NewHandleLocked();
    TItem& item = items_[size_t(handle)];
    item = TItem{};
    item.position = position, item.length = length;
    item.width = width, item.height = height, item.format = ov32RGB, item.hasAlpha = premultiplied;
    item.display = true;
    item.live = true;
    item.label = std::move(label);
    item.use = recency_.insert(recency_.end(), handle);
    // NoteMappedLocked may unmap older pictures to make room for this one.
    item.mappedImage = source;  // freshly made pictures are the ones about to be drawn
    NoteMappedLocked(handle, item);
    liveBytes_ += length;
    return handle;
}

// Invalid or deleted handles are ignored; unmapping comes before the slot is reset, while mappedAt
// is still valid.
void TOVVirtualImageList::Delete(TOVStoreHandle handle) {
    std::lock_guard guard(lock_);
    TItem* item = ItemLocked(handle);
    if (!item) return;
    UnmapLocked(*item);
    recency_.erase(item->use);
    FreeBlockLocked(item->position, item->length);
    liveBytes_ -= item->length;
    *item = TItem{};
    freeHandles_.push_back(handle);
}

// Handles restart from 0 afterwards, since items_ is emptied.
void TOVVirtualImageList::Clear() {
    std::lock_guard guard(lock_);
    items_.clear();
    freeHandles_.clear();
    recency_.clear();
    mapped_.clear();
    free_.clear();
    buffer_.DeallocateFile();
    used_ = lastStep_ = liveBytes_ = 0;
}

bool TOVVirtualImageList::IsValid(TOVStoreHandle handle) const {
    std::lock_guard guard(lock_);
    return ItemLocked(handle) != nullptr;
}

// Invalid handles give 0, as do Height, ovNull for PixelFormat, and an empty Label.
int TOVVirtualImageList::Width(TOVStoreHandle handle) const {
    std::lock_guard guard(lock_);
    const TItem* item = ItemLocked(handle);
    return item ? item->width : 0;
}

int TOVVirtualImageList::Height(TOVStoreHandle handle) const {
    std::lock_guard guard(lock_);
    const TItem* item = ItemLocked(handle);
    return item ? item->height : 0;
}

TOVPixelFormat TOVVirtualImageList::PixelFormat(TOVStoreHandle handle) const {
    std::lock_guard guard(lock_);
    const TItem* item = ItemLocked(handle);
    return item ? item->format : ovNull;
}

std::string TOVVirtualImageList::Label(TOVStoreHandle handle) const {
    std::lock_guard guard(lock_);
    const TItem* item = ItemLocked(handle);
    return item ? item->label : std::string();
}

// Reads the whole block in one call, then rebuilds rows bottom-first, a 256-entry palette for ov8p
// and the alpha rows.
bool TOVVirtualImageList::MapBitmapLocked(TItem& item) {
    if (item.mapped) return true;
    std::vector<uint8_t> bytes(size_t(item.length));
    if (!buffer_.ReadAt(bytes.data(), item.length, item.position)) return false;
    auto bitmap = std::make_unique<TOVBitmap>();
    bitmap->SetLocation(ovMemory);
    if (!bitmap->Allocate(item.width, item.height, item.format)) return false;
    const int64_t rowBytes = RowBytes(item.width, item.format);
    const uint8_t* in = bytes.data();
    for (int y = item.height - 1; y >= 0; --y, in += rowBytes) std::memcpy(bitmap->ScanLine(y), in, size_t(rowBytes));
    if (item.format == ov8p) {
        auto& palette = bitmap->Palette();
        palette.resize(256);
        for (size_t i = 0; i < 256; ++i) std::memcpy(&palette[i], in + 3 * i, 3);
        in += kPaletteBytes;
    }
    // Alpha rows are read only when both the stored flag and the item say so.
    if (*in++ && item.hasAlpha) {
        TOVBitmap* alpha = bitmap->AlphaChannel();
        const int64_t alphaBytes = RowBytes(item.width, ov8g);
        for (int y = item.height - 1; y >= 0; --y, in += alphaBytes) std::memcpy(alpha->ScanLine(y), in, size_t(alphaBytes));
    }
    item.mapped = std::move(bitmap);
    return true;
}

// Reads only the rows, skipping the trailing flag byte; the format is chosen from hasAlpha, which
// AddImage set from that flag.
bool TOVVirtualImageList::MapImageLocked(TItem& item) {
    if (!item.mappedImage.isNull()) return true;
    QImage image(item.width, item.height, item.hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return false;
    // One read for the whole picture (rows stored bottom first, without padding).
    const int64_t rowBytes = int64_t(item.width) * 4;
    std::vector<uint8_t> rows(size_t(rowBytes * item.height));
    if (!buffer_.ReadAt(rows.data(), int64_t(rows.size()), item.position)) return false;
    for (int y = item.height - 1, row = 0; y >= 0; --y, ++row)
        std::memcpy(image.scanLine(y), rows.data() + row * rowBytes, size_t(rowBytes));
    item.mappedImage = std::move(image);
    return true;
}

// Display pictures are refused, as Image refuses bitmaps; use runs under lock_, after trimming,
// with this handle spared.
bool TOVVirtualImageList::WithBitmap(TOVStoreHandle handle, const std::function<void(const TOVBitmap&)>& use) {
    std::lock_guard guard(lock_);
    TItem* item = ItemLocked(handle);
    if (!item || item->display) return false;
    const bool wasMapped = item->mapped != nullptr;
    if (!MapBitmapLocked(*item)) return false;
    if (wasMapped)
        TouchLocked(handle, *item);
    else {
        // TouchLocked cannot be used here, because mappedAt is not yet set for a newly mapped
        // item.
        recency_.splice(recency_.end(), recency_, item->use);
        NoteMappedLocked(handle, *item);
    }
    use(*item->mapped);
    return true;
}

bool TOVVirtualImageList::CopyTo(TOVStoreHandle handle, TOVBitmap& target) {
    // The copy is made under the lock, through WithBitmap.
    return WithBitmap(handle, [&](const TOVBitmap& bitmap) { target.Assign(bitmap); });
}

// The returned QImage shares its data with the mapped copy, which stays valid for the caller after
// unmapping.
QImage TOVVirtualImageList::Image(TOVStoreHandle handle) {
    std::lock_guard guard(lock_);
    TItem* item = ItemLocked(handle);
    if (!item || !item->display) return {};
    const bool wasMapped = !item->mappedImage.isNull();
    if (!MapImageLocked(*item)) return {};
    if (wasMapped)
        TouchLocked(handle, *item);
    else {
        recency_.splice(recency_.end(), recency_, item->use);
        NoteMappedLocked(handle, *item);
    }
    return item->mappedImage;
}

// recency_ holds exactly the live handles.
int TOVVirtualImageList::Count() const {
    std::lock_guard guard(lock_);
    return int(recency_.size());
}

int TOVVirtualImageList::MappedCount() const {
    std::lock_guard guard(lock_);
    return int(mapped_.size());
}

int64_t TOVVirtualImageList::LiveBytes() const {
    std::lock_guard guard(lock_);
    return liveBytes_;
}

// Can exceed LiveBytes through free blocks and the unused tail; Delete never shrinks it.
int64_t TOVVirtualImageList::BufferBytes() const {
    std::lock_guard guard(lock_);
    return buffer_.StoreSize();
}

// Copies the recency list, front first.
std::vector<TOVStoreHandle> TOVVirtualImageList::LeastRecentlyUsed() const {
    std::lock_guard guard(lock_);
    return {recency_.begin(), recency_.end()};
}
