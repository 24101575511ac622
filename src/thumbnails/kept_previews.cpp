#include "thumbnails/kept_previews.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "archive/archive_catalog.h"
#include "image/resample.h"
#include "thumbnails/thumbnail_stores.h"

namespace {

// At most this many pictures wait to be kept: a preview stepped through quickly keeps the last.
constexpr size_t kMaxWaitingKeeps = 4;

bool Keepable(const TOVEntryHandle& item) { return item.IsItem() && EntryMayBeCached(*item.Catalog, item.Item); }

// One per item whatever the area: the window's size changes, the picture stays.
TOVThumbCacheKey KeyOf(const TOVEntryHandle& item, bool oriented) {
    TOVThumbRequest request;
    request.BoxWidth = request.BoxHeight = 0;
    request.AdjustOrientation = oriented;
    TOVThumbCacheKey key = EntryCacheKey(*item.Catalog, item.Item, request);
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

void TOVKeptPreviews::Find(const TOVEntryHandle& item, bool oriented, TFound found) {
    if (!Keepable(item)) {
        found(nullptr, 0, 0);
        return;
    }
    {
        std::lock_guard guard(lock_);
        find_ = [item, oriented, found = std::move(found)] {
            const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
            if (TOVThumbnailCache* cache = stores ? stores->Cache() : nullptr) {
                auto hits = cache->Find({KeyOf(item, oriented)});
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

void TOVKeptPreviews::Keep(const TOVEntryHandle& item, bool oriented, int areaWidth, int areaHeight,
                           std::shared_ptr<const TOVBitmap> picture, int originalWidth, int originalHeight) {
    // A picture with transparency shows through to the preview's background: not kept as such.
    if (!Keepable(item) || !picture || picture->IsEmpty() || picture->ExistingAlphaChannel() || areaWidth <= 0 ||
        areaHeight <= 0)
        return;
    {
        std::lock_guard guard(lock_);
        if (keeps_.size() >= kMaxWaitingKeeps) keeps_.pop_front();
        keeps_.push_back([=, picture = std::move(picture)] {
            const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
            if (!stores || !stores->Cache()) return;
            TOVThumbResult result;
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
            const double scale = std::min({1.0, double(areaWidth) / plain->Width(), double(areaHeight) / plain->Height()});
            if (scale >= 1) {
                result.Bitmap = std::move(plain);
            } else {
                auto fitted = std::make_shared<TOVBitmap>();
                fitted->SetLocation(ovMemory);
                const int width = std::max(1, int(std::lround(plain->Width() * scale)));
                const int height = std::max(1, int(std::lround(plain->Height() * scale)));
                if (!fitted->Allocate(width, height, ov24RGB)) return;
                Resample(*plain, *fitted, rfFastLinear);
                result.Bitmap = std::move(fitted);
            }
            stores->StoreEntry(KeyOf(item, oriented), result);
        });
    }
    wake_.notify_all();
}

void TOVKeptPreviews::Flush() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return !busy_ && !find_ && keeps_.empty(); });
}

void TOVKeptPreviews::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || find_ || !keeps_.empty(); });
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
        idle_.notify_all();
    }
}
