// The engine's workers: each takes the most important runnable job, runs it without the lock,
// and delivers what it made.
#include <algorithm>
#include <chrono>

#include "archive/archive_catalog.h"
#include "platform/exceptions.h"
#include "core/archive_entry_source.h"
#include "core/file_format_registry.h"
#include "image/format_detection.h"
#include "thumbnails/thumbnail_engine_jobs.h"
#include "thumbnails/thumbnail_stores.h"

using thumbengine::kSpeculative;
using thumbengine::NotAPicture;

namespace {

// Small entries of an ordinary archive are read several at a time (one plug-in call for them);
// a large one alone, so that the first pictures are not held up behind others.
constexpr int64_t kBatchBytes = int64_t(1) << 20;
constexpr size_t kBatchItems = 32;
// Cache lookups of one archive asked in one transaction: about a screen's worth.
constexpr size_t kLookupBatch = 64;

}  // namespace

// Under the engine's lock, for every queued request: flags the catalogue read with its table, no
// name parsed (and no text made unless it fails).
TOVError thumbengine::NotAPicture(const TOVArchiveCatalog& catalog, int32_t item) {
    if (!catalog.IsValidIndex(item)) return {TOVErrorKind::Damaged, "No such item in the archive"};
    if (catalog.ItemIsFolder(item))
        return {TOVErrorKind::Unsupported, "A folder has no picture: " + std::string(catalog.ItemName(item))};
    if (catalog.ItemIsArchiveByName(item))
        return {TOVErrorKind::Unsupported, "An archive inside an archive is not opened: " + std::string(catalog.ItemName(item))};
    return {};
}

void TOVThumbnailLoader::WorkerLoop(TWorker& worker) {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [&] {
                if (stopping_) return true;
                const auto start = std::chrono::steady_clock::now();
                const bool picked = PickJob(job);
                NoteHeldLocked(start);
                return picked;
            });
            if (stopping_) return;
            ++busy_;
        }
        try {
            RunJob(worker, job);
        } catch (const std::exception& error) {
            if (job.id) Fail(job.id, job.generation, TOVError::From(error));
        }
        // What the job held (its archive, the bytes it decoded) goes before the worker counts as
        // idle, and outside the lock: an idle engine holds no archive but in its map.
        job = TJob{};
        {
            std::lock_guard lock(lock_);
            --busy_;
            worker.serving.clear();
            if (IdleLocked()) idle_.notify_all();
        }
        wake_.notify_all();  // a pass or an archive's opening may have freed others' requests
    }
}

// Under the lock: the most important runnable work.
bool TOVThumbnailLoader::PickJob(TJob& job) {
    // Each pick starts afresh: a scan that found nothing may have left another request's id
    // here, and a decode that failed would fail that request.
    job = TJob{};
    // Pass items already in memory come before new reads of equal or lower priority.
    const int queuedTop = queue_.TopQueuedPriority(kSpeculative);
    int readyTop = kSpeculative;
    for (const auto& ready : ready_)
        for (const auto& wanted : ready->wanted) readyTop = std::max(readyTop, queue_.Priority(wanted.first, kSpeculative));
    if (!ready_.empty() && (readyTop >= queuedTop || queue_.NothingQueued())) {
        job.kind = TJob::Decode;
        job.ready = TakeBestReady();
        return true;
    }
    if (PickQueued(job)) return true;
    // Nothing to run: a scan may have left another request's archive here, and a worker that
    // sleeps holding it would keep that archive from ever being let go of while idle.
    job = TJob{};
    if (ready_.empty()) return false;
    job.kind = TJob::Decode;
    job.ready = TakeBestReady();
    return true;
}

bool TOVThumbnailLoader::PickQueued(TJob& job) {
    for (auto place = queue_.FirstQueued(); place; place = queue_.QueuedAfter(*place)) {
        const uint64_t id = TOVThumbQueue::IdAt(*place);
        TOVThumbPending& pending = *queue_.Find(id);
        job = TJob{};
        job.id = id;
        job.generation = pending.generation;
        job.request = pending.request;
        job.archive = pending.archive;
        if (!pending.archive) {
            queue_.Start(id, pending);
            job.kind = TJob::File;
            return true;
        }
        TOVThumbArchive& archive = *pending.archive;
        if (archive.opening) {  // another worker opens it
            queue_.SetAside(id, pending);
            continue;
        }
        if (!archive.catalog && !archive.openError.Failed()) {
            archive.opening = true;
            job = TJob{};
            job.kind = TJob::Open;
            job.archive = pending.archive;
            return true;
        }
        if (!archive.catalog) {  // it could not be opened
            queue_.Start(id, pending);
            job.kind = TJob::None;
            return true;
        }
        const TOVArchiveCatalog& catalog = *archive.catalog;
        if (!pending.request.Entry.Catalog) pending.item = catalog.IndexOfPath(pending.inner);
        job.item = pending.item;
        const bool picture = !NotAPicture(catalog, pending.item).Failed();
        std::optional<TOVThumbResult> kept = picture ? archive.kept.Find(pending.item, pending.request) : std::nullopt;
        if (kept) {
            queue_.Start(id, pending);
            job.kind = TJob::FromKept;
            job.kept = std::move(*kept);
            ++stats_.FromKept;
            return true;
        }
        if (picture && UsesCacheLocked(pending)) {
            TakeLookupBatchLocked(job, id, pending);
            return true;
        }
        // Ordinary archives read their items side by side; what is no picture fails there at once.
        if (!catalog.IsSolid() || !picture) {
            TakeEntryBatchLocked(job, id, pending);
            return true;
        }
        if (archive.passRunning) {  // left behind by the running pass: after it, or instead of it
            LeaveBehindLocked(id, pending);
            queue_.SetAside(id, pending);
            continue;
        }
        PlanPassLocked(job, id, pending);
        return true;
    }
    return false;
}

// The request, and the next queued ones of the same archive while they are small.
void TOVThumbnailLoader::TakeEntryBatchLocked(TJob& job, uint64_t id, TOVThumbPending& pending) {
    TOVThumbArchive& archive = *pending.archive;
    const TOVArchiveCatalog& catalog = *archive.catalog;
    std::optional<TOVThumbQueue::TPlace> next = TOVThumbQueue::QueuedOfAfter(archive, {-pending.request.Priority, pending.seq, id});
    queue_.Start(id, pending);
    job.kind = TJob::Entry;
    job.batch.emplace_back(id, pending.generation, pending.request, pending.item);
    if (NotAPicture(catalog, pending.item).Failed()) return;
    int64_t bytes = catalog.ItemSize(pending.item);
    for (auto place = next; place && bytes < kBatchBytes && job.batch.size() < kBatchItems;
         place = TOVThumbQueue::QueuedOfAfter(archive, *place)) {
        const uint64_t otherId = TOVThumbQueue::IdAt(*place);
        TOVThumbPending& other = *queue_.Find(otherId);
        if (!other.request.Entry.Catalog) other.item = catalog.IndexOfPath(other.inner);
        if (UsesCacheLocked(other)) continue;  // the cache is asked first
        if (NotAPicture(catalog, other.item).Failed() || bytes + catalog.ItemSize(other.item) > kBatchBytes) break;
        bytes += catalog.ItemSize(other.item);
        queue_.Start(otherId, other);
        job.batch.emplace_back(otherId, other.generation, other.request, other.item);
    }
}

// The request, and the next queued ones of the same archive that the cache has not been asked about.
void TOVThumbnailLoader::TakeLookupBatchLocked(TJob& job, uint64_t id, TOVThumbPending& pending) {
    const TOVThumbArchive& archive = *pending.archive;
    const TOVArchiveCatalog& catalog = *archive.catalog;
    std::optional<TOVThumbQueue::TPlace> next = TOVThumbQueue::QueuedOfAfter(archive, {-pending.request.Priority, pending.seq, id});
    queue_.Start(id, pending);
    job.kind = TJob::Lookup;
    job.batch.emplace_back(id, pending.generation, pending.request, pending.item);
    for (auto place = next; place && job.batch.size() < kLookupBatch; place = TOVThumbQueue::QueuedOfAfter(archive, *place)) {
        const uint64_t otherId = TOVThumbQueue::IdAt(*place);
        TOVThumbPending& other = *queue_.Find(otherId);
        if (other.cacheChecked) continue;
        if (!other.request.Entry.Catalog) other.item = catalog.IndexOfPath(other.inner);
        if (NotAPicture(catalog, other.item).Failed() || !UsesCacheLocked(other)) continue;
        queue_.Start(otherId, other);
        job.batch.emplace_back(otherId, other.generation, other.request, other.item);
    }
}

// Answers what the cache holds; the rest go back to the queue (or join a pass on its way to them).
void TOVThumbnailLoader::LookUp(TJob& job) {
    const std::shared_ptr<TOVArchiveCatalog> catalogRef = job.archive->catalog;
    TOVArchiveCatalog& catalog = *catalogRef;
    TOVThumbnailCache& cache = *stores_->Cache();
    // Those made only for the cache need to know no more than that it is there.
    std::vector<TOVThumbCacheKey> shown, background;
    for (const auto& [id, generation, request, item] : job.batch)
        (request.Background ? background : shown).push_back(EntryCacheKey(catalog, item, request));
    std::vector<std::optional<TOVThumbResult>> found = cache.Find(shown);
    const std::vector<bool> present = cache.Contains(background);
    std::vector<std::pair<uint64_t, uint64_t>> missing;
    size_t nextShown = 0, nextBackground = 0;
    const uint64_t passwordGeneration = catalog.PasswordGeneration();
    for (const auto& [id, generation, request, item] : job.batch) {
        if (request.Background) {
            if (!present[nextBackground++]) missing.emplace_back(id, generation);
            else Deliver(id, generation, {});
            continue;
        }
        std::optional<TOVThumbResult>& hit = found[nextShown++];
        if (!hit) {
            missing.emplace_back(id, generation);
            continue;
        }
        hit->Entry = {catalogRef, item};
        hit->PasswordGeneration = passwordGeneration;
        {
            std::lock_guard lock(lock_);
            ++stats_.FromStores;
        }
        Deliver(id, generation, std::move(*hit));
    }
    std::lock_guard lock(lock_);
    for (const auto& [id, generation] : missing) {
        TOVThumbPending* pending = queue_.Find(id);
        if (!pending || pending->generation != generation) continue;
        pending->cacheChecked = true;
        JoinRunningPassOrQueueLocked(id, *pending);
    }
}

void TOVThumbnailLoader::KeepInCache(const TOVArchiveCatalog& catalog, int32_t item, const TOVThumbRequest& box,
                                     const TOVThumbResult& made) {
    if (made.Bitmap && stores_ && stores_->Cache() && EntryMayBeCached(catalog, item))
        stores_->StoreEntry(EntryCacheKey(catalog, item, box), made);
}

void TOVThumbnailLoader::RunJob(TWorker& worker, TJob& job) {
    switch (job.kind) {
    case TJob::File: MakeFile(worker, job); return;
    case TJob::Lookup: LookUp(job); return;
    case TJob::Entry: ReadEntry(worker, job); return;
    case TJob::Open: OpenArchive(*job.archive); return;
    case TJob::Pass: RunPass(worker, job); return;
    case TJob::Decode: DecodeReady(worker, std::move(job.ready)); return;
    case TJob::FromKept: Deliver(job.id, job.generation, job.kept); return;
    case TJob::None:
        Fail(job.id, job.generation,
             job.archive ? job.archive->openError : TOVError(TOVErrorKind::InputOutput, "Nothing to read"));
        return;
    }
}

void TOVThumbnailLoader::OpenArchive(TOVThumbArchive& archive) {
    std::shared_ptr<TOVArchiveCatalog> catalog;
    TOVError error;
    try {
        catalog = TOVArchiveCatalog::Open(archive.file);
    } catch (const std::exception& failure) {
        error = TOVError::From(failure);
    }
    std::lock_guard lock(lock_);
    archive.opening = false;
    archive.catalog = std::move(catalog);
    archive.openError = !error.Failed() && !archive.catalog ? TOVError(TOVErrorKind::InputOutput, "Cannot open the archive") : error;
    queue_.QueueSetAside(archive);
}

std::unique_ptr<TOVThumbResult> TOVThumbnailLoader::DecodeFor(TWorker& worker, const TWanted& wanted,
                                                             const std::function<TOVThumbResult()>& decode) {
    for (;;) {
        std::vector<uint64_t> ids;
        std::function<void(const std::vector<uint64_t>&)> hook;
        {
            std::lock_guard lock(lock_);
            worker.serving.clear();
            for (const auto& w : wanted)
                if (queue_.Live(w.first, w.second)) worker.serving.push_back(w), ids.push_back(w.first);
            if (ids.empty()) return nullptr;
            // Set under the lock with the requests it serves: a cancel from now on stops it.
            worker.maker.ResetAbort();
            hook = decodeHook_;
        }
        if (hook) hook(ids);
        auto made = std::make_unique<TOVThumbResult>(decode());
        std::lock_guard lock(lock_);
        if (!worker.maker.AbortRequested()) return made;
        ++stats_.Stopped;  // the requests it served went; another may still share the item
    }
}

// An item is told by its first bytes before it is read whole, whatever its name says (a 4 GB file
// of zeros named "z.png" is not read to learn that it is no picture). One no larger than its head
// is read whole at once.
bool TOVThumbnailLoader::ItemMayBePicture(TOVArchiveCatalog& catalog, int32_t item) {
    if (catalog.ItemSize(item) <= kEntryHeadBytes && FixedFileTypeOfName(std::string(catalog.ItemName(item)), false, false) != 0)
        return true;
    return HeadMayBePicture(catalog.ExtractHead(item, kEntryHeadBytes));
}

// Entries of an archive whose items can be read one by one: one extraction call for the batch,
// each entry decoded as soon as it is complete.
void TOVThumbnailLoader::ReadEntry(TWorker& worker, TJob& job) {
    const std::shared_ptr<TOVArchiveCatalog> catalogRef = job.archive->catalog;
    TOVArchiveCatalog& catalog = *catalogRef;
    // Requests for the same item (two entries of one picture) share its extraction and decode.
    std::unordered_map<int32_t, TWanted> wantedOf;
    std::unordered_map<int32_t, const TOVThumbRequest*> boxOf;
    std::vector<int32_t> items;
    for (const auto& [id, generation, request, item] : job.batch) {
        const std::string name(catalog.ItemName(item));
        TOVError why = NotAPicture(catalog, item);
        if (!why.Failed() && !ItemMayBePicture(catalog, item)) why = {TOVErrorKind::Unsupported, "Not a picture: " + name};
        if (why.Failed()) {
            Fail(id, generation, why);
            continue;
        }
        TWanted& wanted = wantedOf[item];
        if (wanted.empty()) items.push_back(item), boxOf[item] = &request;
        wanted.emplace_back(id, generation);
    }
    if (items.empty()) return;
    const uint64_t passwordGeneration = catalog.PasswordGeneration();
    // Items it never reached come to the consumer with the reason: nothing is left to tell here.
    static_cast<void>(catalog.ExtractBatch(items, [&](int32_t item, std::unique_ptr<TOVStream> data, const TOVError& error) {
        const auto found = wantedOf.find(item);
        if (found == wantedOf.end()) return;
        const TOVEntryHandle entry{catalogRef, item};
        if (!data) {
            FailEntry(found->second, entry, passwordGeneration, error);
            return;
        }
        const std::string name(catalog.ItemName(item));
        auto made = DecodeFor(worker, found->second, [&] {
            data->Seek(0, TSeekOrigin::soBeginning);
            return worker.maker.FromMemory(*boxOf[item], *data, name);
        });
        if (!made) return;
        made->Entry = entry;
        for (const auto& [id, generation] : found->second) Deliver(id, generation, *made);
        KeepInCache(catalog, item, *boxOf[item], *made);
    }));
}
