#include "thumbnails/thumbnail_stores.h"

#include <bit>
#include <chrono>
#include <filesystem>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "archive/archive_catalog.h"
#include "platform/settings_store.h"

namespace {

const char* const kCacheCapValue = "ThumbnailCacheMB";
constexpr long long kLargestCapMB = 1 << 20;  // a terabyte

// The writer waits this long for more thumbnails before it writes what it has, or this many.
constexpr std::chrono::milliseconds kGather(200);
constexpr size_t kGatherCount = 64;
constexpr int kWriterNice = 10;

// Thumbnails waiting to be written, at most (a screen of large ones is far less).
constexpr size_t kMaxQueuedBytes = size_t(64) << 20;

size_t BytesOf(const TOVThumbResult& result) {
    return result.Bitmap ? size_t(result.Bitmap->Width()) * size_t(result.Bitmap->Height()) * 4 : 0;
}

std::mutex sharedLock;
std::shared_ptr<TOVThumbnailStores>& SharedStores() {
    static std::shared_ptr<TOVThumbnailStores> stores;
    return stores;
}

}  // namespace

TOVThumbnailStores::TOVThumbnailStores(std::shared_ptr<TOVThumbnailCache> cache,
                                       std::shared_ptr<TOVFreedesktopThumbnails> desktop)
    : cache_(std::move(cache)), desktop_(std::move(desktop)), writer_([this] { WriterLoop(); }) {}

TOVThumbnailStores::~TOVThumbnailStores() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

int64_t TOVThumbnailStores::SavedCacheCapBytes() {
    return ReadSettingMegabytes(kCacheCapValue, kLargestCapMB).value_or(TOVThumbnailCache::kDefaultCapBytes);
}

std::shared_ptr<TOVThumbnailStores> TOVThumbnailStores::OpenDefault() {
    const int64_t cap = SavedCacheCapBytes();
    return std::make_shared<TOVThumbnailStores>(
        cap > 0 ? std::make_shared<TOVThumbnailCache>(TOVThumbnailCache::DefaultFolder(), cap) : nullptr,
        TOVFreedesktopThumbnails::DefaultRoot().empty() ? nullptr : std::make_shared<TOVFreedesktopThumbnails>());
}

std::shared_ptr<TOVThumbnailStores> TOVThumbnailStores::Shared() {
    std::lock_guard lock(sharedLock);
    return SharedStores();
}

void TOVThumbnailStores::SetShared(std::shared_ptr<TOVThumbnailStores> stores) {
    std::shared_ptr<TOVThumbnailStores> old;
    {
        std::lock_guard lock(sharedLock);
        old = std::exchange(SharedStores(), std::move(stores));
    }
    // old is let go here, outside the lock: its last owner writes what it still holds.
}

void TOVThumbnailStores::StoreEntry(const TOVThumbCacheKey& key, const TOVThumbResult& result) {
    if (!Cache() || !result.Bitmap) return;
    TWrite write;
    write.key = key;
    write.result = result;
    write.result.Entry = {};  // the catalogue is not kept alive by a write
    Enqueue(std::move(write));
}

void TOVThumbnailStores::StoreFile(const std::string& path, int sizeClass, const TOVThumbResult& result,
                                   const TOVFreedesktopThumbnails::TFileStamp& stamp) {
    if (!desktop_ || !result.Bitmap || path.empty()) return;
    TWrite write;
    write.path = path;
    write.sizeClass = sizeClass;
    write.stamp = stamp;
    write.result = result;
    Enqueue(std::move(write));
}

void TOVThumbnailStores::Enqueue(TWrite write) {
    {
        std::lock_guard lock(lock_);
        const size_t bytes = BytesOf(write.result);
        if (stopping_ || queuedBytes_ + bytes > kMaxQueuedBytes) return;
        queuedBytes_ += bytes;
        queue_.push_back(std::move(write));
    }
    wake_.notify_one();
}

void TOVThumbnailStores::Flush() {
    std::unique_lock lock(lock_);
    ++flushing_;
    wake_.notify_all();
    written_.wait(lock, [this] { return queue_.empty() && !writing_; });
    --flushing_;
}

void TOVThumbnailStores::WriterLoop() {
    // Keeping thumbnails must not slow down making the ones on screen: the writer yields the
    // cores to the workers (a higher nice value only needs no privilege).
    static_cast<void>(setpriority(PRIO_PROCESS, id_t(gettid()), kWriterNice));
    for (;;) {
        std::deque<TWrite> batch;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // A moment for more to come: one transaction for many is far cheaper than one each.
            wake_.wait_for(lock, kGather, [this] { return stopping_ || flushing_ > 0 || queue_.size() >= kGatherCount; });
            if (queue_.empty()) return;  // stopping, with everything written
            batch.swap(queue_);
            queuedBytes_ = 0;
            writing_ = true;
        }
        // Archive items in one transaction; plain files one by one.
        std::vector<std::pair<TOVThumbCacheKey, TOVThumbResult>> entries;
        for (TWrite& write : batch) {
            if (!write.path.empty()) desktop_->Store(write.path, write.sizeClass, *write.result.Bitmap, write.result.OriginalWidth,
                                                      write.result.OriginalHeight, write.stamp);
            else entries.emplace_back(std::move(write.key), std::move(write.result));
        }
        if (!entries.empty() && cache_) cache_->Store(entries);
        {
            std::lock_guard lock(lock_);
            writing_ = false;
        }
        written_.notify_all();
    }
}

TOVThumbCacheKey EntryCacheKey(const TOVArchiveCatalog& catalog, int32_t item, const TOVThumbRequest& request) {
    TOVThumbCacheKey key;
    const auto& file = catalog.OpenedFile();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(catalog.FileName(), error);
    key.Archive.Path = error ? catalog.FileName() : absolute.lexically_normal().string();
    key.Archive.Device = file.Device;
    key.Archive.Inode = file.Inode;
    key.Archive.Size = file.Size;
    key.Archive.ModifiedNs = file.ModifiedNs;
    key.ItemPath = std::string(catalog.ItemPath(item));
    key.ItemSize = catalog.ItemSize(item);
    key.ItemModified = std::bit_cast<uint64_t>(catalog.ItemEditDate(item));
    key.HasCRC = catalog.ItemCRC(item, key.ItemCRC);
    key.BoxWidth = request.BoxWidth;
    key.BoxHeight = request.BoxHeight;
    key.Flags = ThumbKeyFlags(request);
    return key;
}

bool EntryMayBeCached(const TOVArchiveCatalog& catalog, int32_t item) {
    return catalog.IsValidIndex(item) && !catalog.ItemIsEncrypted(item) && catalog.OpenedFile().Inode != 0;
}
