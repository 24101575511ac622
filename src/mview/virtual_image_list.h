#pragma once
// TOVVirtualImageList: a store of many pictures outside the heap. Pictures live as raw rows in a
// temporary-file buffer; only Capacity of them are kept mapped in memory at once (the least
// recently used one is unmapped first). Freed blocks are reused first-fit and merge with their
// free neighbours, so a store whose pictures come and go does not grow. Any thread: every
// operation runs under the store's own lock.
#include <QImage>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/ov_bitmap.h"
#include "image/ov_file_buffer.h"
#include "mview/image_info.h"

class TOVVirtualImageList {
public:
    // useFile false keeps the buffer in memory (tests, small stores).
    explicit TOVVirtualImageList(std::string name, int capacity = 100, bool useFile = true);
    ~TOVVirtualImageList();
    TOVVirtualImageList(const TOVVirtualImageList&) = delete;
    TOVVirtualImageList& operator=(const TOVVirtualImageList&) = delete;

    const std::string& Name() const { return name_; }
    int Capacity() const;
    void SetCapacity(int value);  // at least 1; unmaps beyond it

    // A copy of the picture (any pixel format, palette, alpha channel). kNoStoreHandle when the
    // buffer cannot grow.
    TOVStoreHandle Add(const TOVBitmap& bitmap, std::string label = {});
    // A display picture (RGB32, or ARGB32 premultiplied); read back with Image.
    TOVStoreHandle AddImage(const QImage& image, std::string label = {});
    void Delete(TOVStoreHandle handle);
    // Frees every picture and empties the buffer.
    void Clear();

    bool IsValid(TOVStoreHandle handle) const;
    int Width(TOVStoreHandle handle) const;
    int Height(TOVStoreHandle handle) const;
    TOVPixelFormat PixelFormat(TOVStoreHandle handle) const;
    std::string Label(TOVStoreHandle handle) const;

    // Runs use with the mapped picture under the store's lock (use must not call the store).
    // False for an invalid handle, a display picture, or when the buffer cannot be read.
    bool WithBitmap(TOVStoreHandle handle, const std::function<void(const TOVBitmap&)>& use);
    bool CopyTo(TOVStoreHandle handle, TOVBitmap& target);
    // A display picture, shared with the store's mapped copy (null for bitmaps and bad handles).
    QImage Image(TOVStoreHandle handle);

    int Count() const;
    int MappedCount() const;
    // Bytes of the live pictures in the buffer, and the buffer's size.
    int64_t LiveBytes() const;
    int64_t BufferBytes() const;
    // Live handles, least recently used first.
    std::vector<TOVStoreHandle> LeastRecentlyUsed() const;

private:
    struct TItem {
        int64_t position = 0, length = 0;
        int width = 0, height = 0;
        TOVPixelFormat format = ovNull;
        bool hasAlpha = false;
        bool display = false;  // an AddImage picture
        bool live = false;
        std::string label;
        std::unique_ptr<TOVBitmap> mapped;
        QImage mappedImage;
        std::list<TOVStoreHandle>::iterator use;       // place in the recency list
        std::list<TOVStoreHandle>::iterator mappedAt;  // place in the mapped list, when mapped
    };

    TOVStoreHandle NewHandleLocked();
    bool ReserveLocked(int64_t length, int64_t& position);
    void FreeBlockLocked(int64_t position, int64_t length);
    void TouchLocked(TOVStoreHandle handle, TItem& item);
    void NoteMappedLocked(TOVStoreHandle handle, TItem& item);
    void UnmapLocked(TItem& item);
    void TrimMappedLocked(TOVStoreHandle keep);
    bool MapBitmapLocked(TItem& item);
    bool MapImageLocked(TItem& item);
    TItem* ItemLocked(TOVStoreHandle handle);
    const TItem* ItemLocked(TOVStoreHandle handle) const;

    const std::string name_;
    const bool useFile_;
    mutable std::mutex lock_;
    TOVFileBuffer buffer_;
    int64_t used_ = 0;       // end of the furthest block handed out
    int64_t lastStep_ = 0;   // the buffer grows by request + previous step
    int64_t liveBytes_ = 0;
    std::map<int64_t, int64_t> free_;  // position -> length, merged with neighbours
    std::vector<TItem> items_;
    std::vector<TOVStoreHandle> freeHandles_;
    std::list<TOVStoreHandle> recency_;  // most recently used at the back
    std::list<TOVStoreHandle> mapped_;   // mapped handles, least recently used first
    int capacity_;
};
