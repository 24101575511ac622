/*
 * Keeps shown previews in the shared thumbnail cache and looks them up again, off the caller's
 * thread. Find and Keep queue closures under lock_ and wake one worker thread. Run takes the
 * single pending look-up before any keep and runs it with the lock released. A newer Find replaces
 * a look-up not yet started, Keep drops the oldest waiting keep once four wait, and Flush blocks
 * until nothing is queued or running.
 */
#include "thumbnails/kept_previews.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "archive/archive_catalog.h"
#include "image/resample.h"
#include "thumbnails/thumbnail_stores.h"

namespace {

// At most this many pictures wait to be kept: a preview stepped through quickly keeps the last.
constexpr size_t kMaxWaitingKeeps = 4;

// An archive item counts only when EntryMayBeCached allows it; a file counts only when its path is
// non-empty.
bool Keepable(const TOVPreviewSubject& subject) {
    if (subject.Item.IsItem()) return EntryMayBeCached(*subject.Item.Catalog, subject.Item.Item);
    return !subject.File.empty();
}

// One per item or file whatever the area: the window's size changes, the picture stays. A file
// is known by its identity (device, inode, size, time), as an archive is. Reads the file
// system: on the worker.
std::optional<TOVThumbCacheKey> KeyOf(const TOVPreviewSubject& subject, bool oriented) {
    TOVThumbRequest request;
    // A zero box makes the key independent of the preview area, so each subject has one kept
    // picture.
    request.BoxWidth = request.BoxHeight = 0;
    request.AdjustOrientation = oriented;
    TOVThumbCacheKey key;
    if (subject.Item.IsItem()) {
        key = EntryCacheKey(*subject.Item.Catalog, subject.Item.Item, request);
    } else {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(subject.File, error);
        // When the path cannot be made absolute, the file is identified by the path as given.
        key.Archive = TOVArchiveIdentity::OfFile(error ? subject.File : absolute.lexically_normal().string());
        if (key.Archive.Inode == 0) return std::nullopt;  // gone
        key.ItemSize = key.Archive.Size;
        key.Flags = ThumbKeyFlags(request);
    }
    key.Flags |= kThumbKeyPreview;
    return key;
}

}  // namespace

TOVKeptPreviews::TOVKeptPreviews() : worker_([this] { Run(); }) {}

TOVKeptPreviews::~TOVKeptPreviews() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

bool TOVKeptPreviews::Available() {
    const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
    return stores && stores->Cache();
}

void TOVKeptPreviews::Find(const TOVPreviewSubject& subject, bool oriented, TFound found) {
    // Subjects that cannot be kept get their answer at once on the caller's thread; otherwise
    // found is called on the worker.
    if (!Keepable(subject)) {
        found(nullptr, 0, 0);
        return;
    }
    {
        std::lock_guard guard(lock_);
        find_ = [subject, oriented, found = std::move(found)] {
            const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
            const std::optional<TOVThumbCacheKey> key = KeyOf(subject, oriented);
            // No stores, no cache or no key (the file is gone) all end in found(nullptr, 0, 0)
            // below, as do a miss and a hit without a bitmap.
            if (TOVThumbnailCache* cache = stores && key ? stores->Cache() : nullptr) {
                auto hits = cache->Find({*key});
                if (!hits.empty() && hits.front() && hits.front()->Bitmap) {
                    found(hits.front()->Bitmap, hits.front()->OriginalWidth, hits.front()->OriginalHeight);
                    return;
                }
            }
            found(nullptr, 0, 0);
        };
    }
    wake_.notify_all();
}

void TOVKeptPreviews::Keep(const TOVPreviewSubject& subject, bool oriented, int areaWidth, int areaHeight,
                           std::shared_ptr<const TOVBitmap> picture, int originalWidth, int originalHeight) {
    // A picture with transparency shows through to the preview's background: not kept as such.
    if (!Keepable(subject) || !picture || picture->IsEmpty() || picture->ExistingAlphaChannel() || areaWidth <= 0 ||
        areaHeight <= 0)
        return;
    {
        std::lock_guard guard(lock_);
        if (keeps_.size() >= kMaxWaitingKeeps) keeps_.pop_front();
        keeps_.push_back([=, picture = std::move(picture)] {
            const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
            const std::optional<TOVThumbCacheKey> key = KeyOf(subject, oriented);
            if (!stores || !stores->Cache() || !key) return;
            TOVThumbResult result;
            // Missing original sizes fall back to the picture's own.
            result.OriginalWidth = originalWidth > 0 ? originalWidth : picture->Width();
            result.OriginalHeight = originalHeight > 0 ? originalHeight : picture->Height();
            std::shared_ptr<const TOVBitmap> plain = picture;
            if (picture->PixelFormat() != ov24RGB) {
                auto converted = std::make_shared<TOVBitmap>();
                converted->SetLocation(ovMemory);
                converted->Assign(*picture);
                if (!converted->SetPixelFormat(ov24RGB)) return;
                plain = std::move(converted);
            }
            // Shrinks only, to fit the area while keeping the aspect. For example, 2000 x 1000 in
            // an 800 x 600 area gives scale min(1, 0.4, 0.6) = 0.4 and 800 x 400; a picture that
            // already fits is stored as is.
            const double scale = std::min({1.0, double(areaWidth) / plain->Width(), double(areaHeight) / plain->Height()});
            if (scale >= 1) {
                result.Bitmap = std::move(plain);
            } else {
                auto fitted = std::make_shared<TOVBitmap>();
                fitted->SetLocation(ovMemory);
                // Each side is at least one pixel, so a very thin picture still resamples.
                const int width = std::max(1, int(std::lround(plain->Width() * scale)));
                const int height = std::max(1, int(std::lround(plain->Height() * scale)));
                if (!fitted->Allocate(width, height, ov24RGB)) return;
                Resample(*plain, *fitted, rfFastLinear);
                result.Bitmap = std::move(fitted);
            }
            stores->StoreEntry(*key, result);
        });
    }
    wake_.notify_all();
}

void TOVKeptPreviews::Flush() {
    std::unique_lock guard(lock_);
    // busy_ covers a task running with the lock released, while both queues already look empty.
    idle_.wait(guard, [this] { return !busy_ && !find_ && keeps_.empty(); });
}

void TOVKeptPreviews::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || find_ || !keeps_.empty(); });
        // Stopping wins over queued work: closures still waiting are never run.
        if (stopping_) return;
        // A look-up first: the screen waits for it; keeping waits for nobody.
        std::function<void()> task;
        if (find_) {
            task = std::exchange(find_, nullptr);
        } else {
            task = std::move(keeps_.front());
            keeps_.pop_front();
        }
        busy_ = true;
        guard.unlock();
        task();
        guard.lock();
        busy_ = false;
        // Flush waiters are woken after each task and recheck the queues themselves.
        idle_.notify_all();
    }
}
