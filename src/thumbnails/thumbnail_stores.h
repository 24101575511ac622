#pragma once
// TOVThumbnailStores: where made thumbnails are kept between runs (the cache of archive items and
// the desktop's thumbnails of plain files), and the thread that writes to both, so that a worker
// hands a thumbnail over and goes on at once. One per process (Shared), set up by the application
// or the tool; an engine without stores keeps nothing. Any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "thumbnails/freedesktop_thumbnails.h"
#include "thumbnails/thumbnail_cache.h"

class TOVArchiveCatalog;

class TOVThumbnailStores {
public:
    // Either may be null (not kept).
    TOVThumbnailStores(std::shared_ptr<TOVThumbnailCache> cache, std::shared_ptr<TOVFreedesktopThumbnails> desktop);
    // Writes what is queued, then joins the writer.
    ~TOVThumbnailStores();
    TOVThumbnailStores(const TOVThumbnailStores&) = delete;
    TOVThumbnailStores& operator=(const TOVThumbnailStores&) = delete;

    // The process's stores: the cache in its default folder, with the size cap from the settings
    // (ThumbnailCacheMB; 0 turns it off), and the desktop's thumbnails.
    static std::shared_ptr<TOVThumbnailStores> OpenDefault();
    static int64_t SavedCacheCapBytes();
    static std::shared_ptr<TOVThumbnailStores> Shared();
    static void SetShared(std::shared_ptr<TOVThumbnailStores> stores);

    // Null when that store is not kept (or the cache could not be opened).
    TOVThumbnailCache* Cache() const { return cache_ && cache_->Enabled() ? cache_.get() : nullptr; }
    const TOVFreedesktopThumbnails* Desktop() const { return desktop_.get(); }

    // Queued for the writer. Dropped when too much already waits: a thumbnail not kept is only
    // made again, while a worker held up here would hold up the screen.
    void StoreEntry(const TOVThumbCacheKey& key, const TOVThumbResult& result);
    // stamp: the file's as read before its decode.
    void StoreFile(const std::string& path, int sizeClass, const TOVThumbResult& result,
                   const TOVFreedesktopThumbnails::TFileStamp& stamp);
    // Until everything queued so far is written.
    void Flush();

private:
    struct TWrite {
        TOVThumbCacheKey key;  // an archive item's, when path is empty
        std::string path;      // a plain file's
        int sizeClass = 0;
        TOVFreedesktopThumbnails::TFileStamp stamp;
        TOVThumbResult result;
    };
    void Enqueue(TWrite write);
    void WriterLoop();

    std::shared_ptr<TOVThumbnailCache> cache_;
    std::shared_ptr<TOVFreedesktopThumbnails> desktop_;
    std::mutex lock_;  // guards the queue below
    std::condition_variable wake_, written_;
    std::deque<TWrite> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false, stopping_ = false;
    int flushing_ = 0;  // callers of Flush waiting
    std::thread writer_;  // last: started when everything else is in place
};

// The cache key of an archive item's thumbnail for a request.
TOVThumbCacheKey EntryCacheKey(const TOVArchiveCatalog& catalog, int32_t item, const TOVThumbRequest& request);
// Whether an item's thumbnail may be kept on disk: not one of an encrypted item (its picture
// would be readable there without the password), and the archive was opened from a file.
bool EntryMayBeCached(const TOVArchiveCatalog& catalog, int32_t item);
