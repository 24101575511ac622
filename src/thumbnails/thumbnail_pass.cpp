// The engine's pass through a solid archive: one extraction in archive order from the first
// wanted item on, every queued request of the archive joining it, each item handed on for
// decoding as soon as it is complete, and the pictures on the way kept for requests to come.
#include <algorithm>

#include "archive/archive_catalog.h"
#include "thumbnails/thumbnail_engine_jobs.h"
#include "thumbnails/thumbnail_stores.h"

using thumbengine::kSpeculative;

// Under the lock: the pass that starts with this request. Only requests are looked at here;
// the archive's items are gone through by the pass itself, without the lock.
void TOVThumbnailLoader::PlanPassLocked(TJob& job, uint64_t id, TOVThumbPending& pending) {
    TOVThumbArchive& archive = *pending.archive;
    const TOVArchiveCatalog& catalog = *archive.catalog;
    queue_.Start(id, pending);
    archive.passBox = pending.request;
    archive.kept.MakeFor(archive.passBox);
    int32_t start = pending.item;
    for (auto place = TOVThumbQueue::FirstQueuedOf(archive); place; place = TOVThumbQueue::QueuedOfAfter(archive, *place)) {
        const uint64_t otherId = TOVThumbQueue::IdAt(*place);
        TOVThumbPending& other = *queue_.Find(otherId);
        if (!SameThumbBox(other.request, archive.passBox)) continue;
        if (!other.request.Entry.Catalog) other.item = catalog.IndexOfPath(other.inner);
        const bool picture = !thumbengine::NotAPicture(catalog, other.item).Failed();
        // Failed, answered on its own, or still to be looked up in the cache.
        if (!picture || archive.kept.Has(other.item, other.request) || UsesCacheLocked(other)) continue;
        queue_.Start(otherId, other);
        other.state = TOVThumbPending::Waiting;
        archive.waiting[other.item].push_back(otherId);
        if (!other.request.Background) archive.awaited.insert(otherId);
        start = std::min(start, other.item);
    }
    pending.state = TOVThumbPending::Waiting;
    archive.waiting[pending.item].push_back(id);
    if (!pending.request.Background) archive.awaited.insert(id);
    job = TJob{};
    job.kind = TJob::Pass;
    job.archive = pending.archive;
    job.request = archive.passBox;
    for (const auto& [item, ids] : archive.waiting) job.passItems.push_back(item);
    job.passStart = start;
    archive.passRunning = true;
    archive.passPosition = start - 1;
    archive.passCancel = false;
    ++stats_.Passes;
}

// A pass goes on while someone waits for an item ahead or pictures made ahead may still be kept:
// in memory, or in the thumbnail cache, which takes the rest of the archive in this same pass.
// It also gives way to a request it left behind that matters more than all it still waits for.
void TOVThumbnailLoader::StopPassIfUnwantedLocked(TOVThumbArchive& archive) {
    if (!archive.passRunning || archive.passCancel) return;
    const bool cached = stores_ && stores_->Cache();
    if ((archive.waiting.empty() && keptBudget_->Full() && !cached) ||
        (!archive.leftBehind.empty() && PassOutrankedLocked(archive)))
        archive.passCancel = true;
}

// One extraction through a solid archive in archive order; each item is handed on for decoding
// as soon as it is complete. When the decoding falls behind, this thread decodes too, so that
// no more than a few items wait in memory.
void TOVThumbnailLoader::RunPass(TWorker& worker, TJob& job) {
    TOVThumbArchive& archive = *job.archive;
    const std::shared_ptr<TOVArchiveCatalog> catalogRef = archive.catalog;
    TOVArchiveCatalog& catalog = *catalogRef;
    // The pictures on the way after the first wanted item, besides the wanted ones.
    // Those the cache holds already are passed over.
    std::vector<int32_t> items = job.passItems, ahead;
    for (int32_t i = std::max(0, job.passStart); i < catalog.Count(); ++i)
        if (!catalog.ItemIsFolder(i) && IsThumbnailCandidate(std::string(catalog.ItemName(i)))) ahead.push_back(i);
    TOVThumbnailCache* cache = stores_ ? stores_->Cache() : nullptr;
    if (cache) {
        std::vector<TOVThumbCacheKey> keys;
        for (int32_t i : ahead) keys.push_back(EntryCacheKey(catalog, i, job.request));
        const std::vector<bool> present = cache->Contains(keys);
        for (size_t i = 0; i < ahead.size(); ++i)
            if (!present[i] || !EntryMayBeCached(catalog, ahead[i])) items.push_back(ahead[i]);
    } else {
        items.insert(items.end(), ahead.begin(), ahead.end());
    }
    const size_t backlog = workers_.size();
    const uint64_t passwordGeneration = catalog.PasswordGeneration();
    // Items it never reached come to the consumer with the reason: nothing is left to tell here.
    static_cast<void>(catalog.ExtractBatch(items, [&](int32_t item, std::unique_ptr<TOVStream> data, const TOVError& error) {
        TWanted wanted;
        std::unique_ptr<TReady> inline_;
        {
            std::lock_guard lock(lock_);
            // Not reached because the pass was stopped: its requests stay waiting and are asked
            // again when it ends (the next pass may serve them).
            if (!data && archive.passCancel) return;
            archive.passPosition = std::max(archive.passPosition, item);
            auto it = archive.waiting.find(item);
            if (it != archive.waiting.end()) {
                for (uint64_t id : it->second) {
                    archive.awaited.erase(id);
                    if (TOVThumbPending* p = queue_.Find(id)) {
                        wanted.emplace_back(id, p->generation);
                        p->state = TOVThumbPending::Running;
                    }
                }
                archive.waiting.erase(it);
            }
            const bool ahead = wanted.empty() && (!keptBudget_->Full() || cache) && !stopping_ && !archive.kept.Has(item, job.request);
            if (data && (!wanted.empty() || ahead)) {
                auto ready = std::make_unique<TReady>();
                ready->archive = job.archive;
                ready->item = item;
                ready->bytes = std::move(data);
                ready->box = job.request;
                ready->wanted = wanted;
                ready->seq = queue_.NextSeq();
                ready_.push_back(std::move(ready));
                if (ready_.size() > backlog) inline_ = TakeBestReady();
            }
            StopPassIfUnwantedLocked(archive);
        }
        if (error.Failed()) FailEntry(wanted, {catalogRef, item}, passwordGeneration, error);
        wake_.notify_one();
        if (inline_) DecodeReady(worker, std::move(inline_));
    }, &archive.passCancel));

    std::lock_guard lock(lock_);
    archive.passRunning = false;
    // Requests the pass did not reach (stopped, or out of range) are asked again.
    for (auto& [item, ids] : archive.waiting)
        for (uint64_t id : ids)
            if (TOVThumbPending* p = queue_.Find(id); p && p->state == TOVThumbPending::Waiting) queue_.Enqueue(id, *p);
    archive.waiting.clear();
    archive.awaited.clear();
    archive.leftBehind.clear();
    queue_.QueueSetAside(archive);
}

std::unique_ptr<TOVThumbnailLoader::TReady> TOVThumbnailLoader::TakeBestReady() {
    if (ready_.empty()) return nullptr;
    auto priorityOf = [this](const TReady& ready) {
        int best = kSpeculative;
        for (const auto& [id, generation] : ready.wanted) best = std::max(best, queue_.Priority(id, kSpeculative));
        return best;
    };
    auto best = ready_.begin();
    int bestPriority = priorityOf(**best);
    for (auto it = ready_.begin() + 1; it != ready_.end(); ++it) {
        const int priority = priorityOf(**it);
        if (priority > bestPriority || (priority == bestPriority && (*it)->seq < (*best)->seq)) best = it, bestPriority = priority;
    }
    std::unique_ptr<TReady> taken = std::move(*best);
    ready_.erase(best);
    return taken;
}

void TOVThumbnailLoader::DecodeReady(TWorker& worker, std::unique_ptr<TReady> ready) {
    if (!ready) return;
    const std::shared_ptr<TOVArchiveCatalog> catalogRef = ready->archive->catalog;
    TOVArchiveCatalog& catalog = *catalogRef;
    if (const TOVError notPicture = thumbengine::NotAPicture(catalog, ready->item); notPicture.Failed()) {
        for (const auto& [id, generation] : ready->wanted) Fail(id, generation, notPicture);
        return;
    }
    const std::string name(catalog.ItemName(ready->item));
    auto decode = [&] {
        ready->bytes->Seek(0, TSeekOrigin::soBeginning);
        return worker.maker.FromMemory(ready->box, *ready->bytes, name);
    };
    if (ready->wanted.empty()) {  // made ahead: nobody to stop it for
        {
            std::lock_guard lock(lock_);
            if (stopping_) return;
            worker.maker.ResetAbort();
        }
        const TOVThumbResult result = decode();
        KeepInCache(catalog, ready->item, ready->box, result);
        TOVThumbResult kept = result;
        kept.Entry = {catalogRef, ready->item};
        if (ready->archive->kept.Keep(ready->item, ready->box, kept)) {
            std::lock_guard lock(lock_);
            ++stats_.Kept;
        }
        return;
    }
    auto made = DecodeFor(worker, ready->wanted, decode);
    if (!made) {
        // Nobody wants it any more, but the pass will not come by again: made for the cache.
        if (stores_ && stores_->Cache() && !ready->archive->passCancel && !ready->wanted.empty()) {
            ready->wanted.clear();
            DecodeReady(worker, std::move(ready));
        }
        return;
    }
    made->Entry = {catalogRef, ready->item};
    for (const auto& [id, generation] : ready->wanted) Deliver(id, generation, *made);
    KeepInCache(catalog, ready->item, ready->box, *made);
}
