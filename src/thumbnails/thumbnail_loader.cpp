#include "thumbnails/thumbnail_loader.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/seven_zip_reader.h"
#include "platform/exceptions.h"
#include "core/file_format_registry.h"
#include "core/stream.h"
#include "image/format_detection.h"
#include "thumbnails/thumbnail_maker.h"

namespace {

constexpr int kSpeculative = INT_MIN;  // the priority of pictures made ahead of any request
// Small entries of an ordinary archive are read several at a time (one plug-in call for them);
// a large one alone, so that the first pictures are not held up behind others.
constexpr int64_t kBatchBytes = int64_t(1) << 20;
constexpr size_t kBatchItems = 32;

bool IsPasswordError(const std::string& error) { return error == kPasswordRequired || error == kWrongPassword; }

size_t BitmapBytes(const TOVThumbResult& result) {
    return result.Bitmap ? size_t(result.Bitmap->Width()) * size_t(result.Bitmap->Height()) * 4 : 0;
}

// An item worth a decode: one that exists and is neither a folder nor an archive.
bool IsPictureItem(const TOVArchiveCatalog& catalog, int32_t item) {
    return catalog.IsValidIndex(item) && !catalog.ItemIsFolder(item) && !IsArchivePath(std::string(catalog.ItemName(item)), false);
}

bool SameBox(const TOVThumbRequest& a, const TOVThumbRequest& b) {
    return a.BoxWidth == b.BoxWidth && a.BoxHeight == b.BoxHeight && a.AdjustOrientation == b.AdjustOrientation &&
           a.AllowEmbedded == b.AllowEmbedded;
}

}  // namespace

struct TOVThumbnailLoader::TArchive {
    std::string file;
    std::shared_ptr<TOVArchiveCatalog> catalog;  // null until opened
    bool opening = false;
    std::string openError;
    // The running pass of a solid archive: where it is, and who waits for which item.
    bool passRunning = false;
    int32_t passPosition = -1;
    std::atomic<bool> passCancel{false};
    std::unordered_map<int32_t, std::vector<uint64_t>> waiting;
    // Thumbnails made while a pass went by, for the requests still to come.
    TOVThumbRequest keptBox;
    std::unordered_map<int32_t, TOVThumbResult> kept;
};

struct TOVThumbnailLoader::TPending {
    enum TState { Queued, Waiting, Running } state = Queued;
    TOVThumbRequest request;
    uint64_t seq = 0;
    uint64_t generation = 0;  // a superseded request's running work is dropped by this
    std::shared_ptr<TArchive> archive;
    std::string inner;        // the path inside the archive
    int32_t item = -1;
};

// An item a pass has extracted, waiting to be decoded, with the requests that want it (none
// when it is made ahead).
struct TOVThumbnailLoader::TReady {
    std::shared_ptr<TArchive> archive;
    int32_t item = -1;
    std::unique_ptr<TOVMemoryStream> bytes;
    TOVThumbRequest box;
    std::vector<std::pair<uint64_t, uint64_t>> wanted;  // (id, generation)
    uint64_t seq = 0;
};

struct TOVThumbnailLoader::TWorker {
    std::thread thread;
    TOVThumbnailMaker maker;
    uint64_t currentId = 0;  // the request being decoded (0: none), under the loader's lock
};

struct TOVThumbnailLoader::TJob {
    enum TKind { None, File, Entry, Open, Pass, Decode, FromKept } kind = None;
    uint64_t id = 0, generation = 0;
    TOVThumbRequest request;
    std::shared_ptr<TArchive> archive;
    int32_t item = -1;
    std::vector<int32_t> passItems;
    std::vector<std::tuple<uint64_t, uint64_t, TOVThumbRequest, int32_t>> batch;  // id, generation, request, item
    std::unique_ptr<TReady> ready;
    TOVThumbResult kept;
};

TOVThumbnailLoader::TOVThumbnailLoader(TResultHandler onResult, int workers) : onResult_(std::move(onResult)) {
    if (workers <= 0) workers = std::max(2, int(std::thread::hardware_concurrency()));
    for (int i = 0; i < workers; ++i) workers_.push_back(std::make_unique<TWorker>());
    for (auto& worker : workers_) worker->thread = std::thread([this, w = worker.get()] { WorkerLoop(*w); });
}

TOVThumbnailLoader::~TOVThumbnailLoader() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        for (auto& [name, archive] : archives_) archive->passCancel = true;
        for (auto& worker : workers_) worker->maker.Abort();
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker->thread.join();
}

// --- requests ---

void TOVThumbnailLoader::Request(const TOVThumbRequest& request) { Request(std::vector<TOVThumbRequest>{request}); }

void TOVThumbnailLoader::Request(const std::vector<TOVThumbRequest>& requests) {
    // Whether a source leads into an archive is decided before the lock (it looks at the disk).
    std::vector<std::pair<std::string, std::string>> split(requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        if (!SplitArchivePath(requests[i].Source, true, split[i].first, split[i].second)) split[i] = {};
    {
        std::lock_guard lock(lock_);
        for (size_t i = 0; i < requests.size(); ++i) RequestLocked(requests[i], split[i].first, split[i].second);
    }
    wake_.notify_all();
}

void TOVThumbnailLoader::RequestLocked(const TOVThumbRequest& request, const std::string& archiveFile,
                                       const std::string& inner) {
    auto found = pending_.find(request.Id);
    if (found != pending_.end() && found->second.state != TPending::Running) Dequeue(request.Id, found->second);
    TPending& pending = pending_[request.Id];
    pending = TPending{};
    pending.request = request;
    pending.seq = ++nextSeq_;
    // Unique over the engine's life: a job still running for a cancelled request with the same
    // id must never deliver into (and end) the request that replaced it.
    pending.generation = pending.seq;
    if (!archiveFile.empty()) {
        std::shared_ptr<TArchive>& archive = archives_[archiveFile];
        if (!archive) {
            archive = std::make_shared<TArchive>();
            archive->file = archiveFile;
        }
        pending.archive = archive;
        pending.inner = inner.empty() || inner.front() != '/' ? inner : inner.substr(1);
        // A running pass that has not reached the item yet takes it along.
        if (archive->passRunning && archive->catalog) {
            pending.item = archive->catalog->IndexOfPath(pending.inner);
            if (pending.item > archive->passPosition && SameBox(request, archive->keptBox)) {
                pending.state = TPending::Waiting;
                archive->waiting[pending.item].push_back(request.Id);
                return;
            }
        }
    }
    EnqueueLocked(request.Id, pending);
}

void TOVThumbnailLoader::EnqueueLocked(uint64_t id, TPending& pending) {
    pending.state = TPending::Queued;
    queue_.emplace(-pending.request.Priority, pending.seq, id);
}

// Takes a request that is not running out of the queue or a pass's waiting list.
void TOVThumbnailLoader::Dequeue(uint64_t id, TPending& pending) {
    if (pending.state == TPending::Queued) {
        queue_.erase({-pending.request.Priority, pending.seq, id});
    } else if (pending.state == TPending::Waiting && pending.archive) {
        auto it = pending.archive->waiting.find(pending.item);
        if (it != pending.archive->waiting.end()) {
            auto& ids = it->second;
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
            if (ids.empty()) pending.archive->waiting.erase(it);
        }
    }
}

void TOVThumbnailLoader::SetPriority(uint64_t id, int priority) {
    {
        std::lock_guard lock(lock_);
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.request.Priority == priority) return;
        const bool queued = it->second.state == TPending::Queued;
        if (queued) queue_.erase({-it->second.request.Priority, it->second.seq, id});
        it->second.request.Priority = priority;
        if (queued) queue_.emplace(-priority, it->second.seq, id);
    }
    wake_.notify_all();
}

void TOVThumbnailLoader::Cancel(const std::vector<uint64_t>& ids) {
    std::unique_lock lock(lock_);
    for (uint64_t id : ids) CancelLocked(id);
    idle_.notify_all();
    WaitForDeliveriesLocked(lock, ids);
}

void TOVThumbnailLoader::CancelAll() {
    std::unique_lock lock(lock_);
    std::vector<uint64_t> ids;
    for (const auto& entry : pending_) ids.push_back(entry.first);
    for (const auto& entry : delivering_) ids.push_back(entry.first);
    for (uint64_t id : ids) CancelLocked(id);
    // Pictures being made ahead are of no use to anyone now.
    for (auto& [name, archive] : archives_) archive->passCancel = archive->passRunning;
    ready_.erase(std::remove_if(ready_.begin(), ready_.end(), [](const auto& r) { return r->wanted.empty(); }),
                 ready_.end());
    idle_.notify_all();
    WaitForDeliveriesLocked(lock, ids);
}

void TOVThumbnailLoader::WaitForDeliveriesLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint64_t>& ids) {
    const std::thread::id self = std::this_thread::get_id();
    delivered_.wait(lock, [&] {
        return std::none_of(ids.begin(), ids.end(), [&](uint64_t id) {
            auto it = delivering_.find(id);
            return it != delivering_.end() && it->second != self;
        });
    });
}

void TOVThumbnailLoader::CancelLocked(uint64_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    TPending& pending = it->second;
    if (pending.state == TPending::Running) {
        for (auto& worker : workers_)
            if (worker->currentId == id) worker->maker.Abort();
    } else {
        Dequeue(id, pending);
    }
    std::shared_ptr<TArchive> archive = pending.archive;
    pending_.erase(it);
    if (archive) StopPassIfUnwantedLocked(*archive);
}

// A pass goes on while someone waits for an item ahead or pictures made ahead may still be kept.
void TOVThumbnailLoader::StopPassIfUnwantedLocked(TArchive& archive) {
    if (archive.passRunning && archive.waiting.empty() && keptBytes_ >= keptLimit_) archive.passCancel = true;
}

void TOVThumbnailLoader::SetKeptLimit(size_t bytes) {
    std::lock_guard lock(lock_);
    keptLimit_ = bytes;
}

TOVThumbnailLoader::TStats TOVThumbnailLoader::Stats() const {
    std::lock_guard lock(lock_);
    return stats_;
}

bool TOVThumbnailLoader::IdleLocked() const {
    return pending_.empty() && ready_.empty() && delivering_.empty() && busy_ == 0;
}

void TOVThumbnailLoader::ForgetIdleArchives() {
    std::lock_guard lock(lock_);
    // Requests and jobs hold their archive too: only the map's own reference means idle.
    for (auto it = archives_.begin(); it != archives_.end();)
        it = it->second.use_count() == 1 && !it->second->passRunning ? archives_.erase(it) : std::next(it);
}

void TOVThumbnailLoader::WaitIdle() {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [this] { return IdleLocked() || stopping_; });
}

// --- delivery ---

void TOVThumbnailLoader::Deliver(uint64_t id, uint64_t generation, TOVThumbResult result) {
    {
        std::lock_guard lock(lock_);
        auto it = pending_.find(id);
        if (stopping_ || it == pending_.end() || it->second.generation != generation) return;
        pending_.erase(it);
        delivering_.emplace(id, std::this_thread::get_id());
        ++stats_.Delivered;
    }
    result.Id = id;
    try {
        onResult_(std::move(result));
    } catch (...) {
        // The caller's handler failed; the engine goes on.
    }
    std::lock_guard lock(lock_);
    delivering_.erase(id);
    delivered_.notify_all();
    if (IdleLocked()) idle_.notify_all();
}

void TOVThumbnailLoader::Fail(uint64_t id, uint64_t generation, const std::string& error) {
    TOVThumbResult result;
    result.Error = error;
    Deliver(id, generation, std::move(result));
}

// --- workers ---

void TOVThumbnailLoader::WorkerLoop(TWorker& worker) {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [&] { return stopping_ || PickJob(job); });
            if (stopping_) return;
            ++busy_;
            worker.currentId = job.id;
        }
        try {
            RunJob(worker, job);
        } catch (const std::exception& error) {
            if (job.id) Fail(job.id, job.generation, error.what());
        }
        {
            std::lock_guard lock(lock_);
            --busy_;
            worker.currentId = 0;
            if (IdleLocked()) idle_.notify_all();
        }
        wake_.notify_all();  // a pass or an archive's opening may have freed others' requests
    }
}

std::unique_ptr<TOVThumbnailLoader::TReady> TOVThumbnailLoader::TakeBestReady() {
    if (ready_.empty()) return nullptr;
    auto priorityOf = [this](const TReady& ready) {
        int best = kSpeculative;
        for (const auto& [id, generation] : ready.wanted) {
            auto it = pending_.find(id);
            if (it != pending_.end()) best = std::max(best, it->second.request.Priority);
        }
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

// Under the lock: the most important runnable work.
bool TOVThumbnailLoader::PickJob(TJob& job) {
    // Pass items already in memory come before new reads of equal or lower priority.
    const int queuedTop = queue_.empty() ? kSpeculative : -std::get<0>(*queue_.begin());
    int readyTop = kSpeculative;
    for (const auto& ready : ready_)
        for (const auto& wanted : ready->wanted) {
            auto it = pending_.find(wanted.first);
            if (it != pending_.end()) readyTop = std::max(readyTop, it->second.request.Priority);
        }
    if (!ready_.empty() && (readyTop >= queuedTop || queue_.empty())) {
        job.kind = TJob::Decode;
        job.ready = TakeBestReady();
        return true;
    }
    if (PickQueued(job)) return true;
    if (ready_.empty()) return false;
    job = TJob{};
    job.kind = TJob::Decode;
    job.ready = TakeBestReady();
    return true;
}

bool TOVThumbnailLoader::PickQueued(TJob& job) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        const uint64_t id = std::get<2>(*it);
        TPending& pending = pending_.at(id);
        job.id = id;
        job.generation = pending.generation;
        job.request = pending.request;
        if (!pending.archive) {
            queue_.erase(it);
            pending.state = TPending::Running;
            job.kind = TJob::File;
            return true;
        }
        TArchive& archive = *pending.archive;
        if (archive.opening) continue;  // another worker opens it
        if (!archive.catalog && archive.openError.empty()) {
            archive.opening = true;
            job = TJob{};
            job.kind = TJob::Open;
            job.archive = pending.archive;
            return true;
        }
        job.archive = pending.archive;
        auto take = [&](TJob::TKind kind) {
            queue_.erase(it);
            pending.state = TPending::Running;
            job.kind = kind;
            return true;
        };
        if (!archive.catalog) return take(TJob::None);  // it could not be opened
        const TOVArchiveCatalog& catalog = *archive.catalog;
        pending.item = catalog.IndexOfPath(pending.inner);
        job.item = pending.item;
        // Ordinary archives read their items side by side; what is no picture fails there at once.
        if (!catalog.IsSolid() || !IsPictureItem(catalog, pending.item)) {
            take(TJob::Entry);
            job.batch.emplace_back(id, pending.generation, pending.request, pending.item);
            if (!IsPictureItem(catalog, pending.item)) return true;
            // The next requests of the same archive join while they are small.
            int64_t bytes = catalog.ItemSize(pending.item);
            for (auto q = queue_.begin(); q != queue_.end() && bytes < kBatchBytes && job.batch.size() < kBatchItems;) {
                TPending& other = pending_.at(std::get<2>(*q));
                if (other.archive.get() != &archive) {
                    ++q;
                    continue;
                }
                other.item = catalog.IndexOfPath(other.inner);
                if (!IsPictureItem(catalog, other.item) || bytes + catalog.ItemSize(other.item) > kBatchBytes) break;
                bytes += catalog.ItemSize(other.item);
                other.state = TPending::Running;
                job.batch.emplace_back(std::get<2>(*q), other.generation, other.request, other.item);
                q = queue_.erase(q);
            }
            return true;
        }
        auto kept = archive.kept.find(pending.item);
        if (kept != archive.kept.end() && SameBox(pending.request, archive.keptBox)) {
            job.kept = kept->second;
            ++stats_.FromKept;
            return take(TJob::FromKept);
        }
        if (archive.passRunning) continue;  // left behind by the running pass: after it
        queue_.erase(it);
        // A pass from the first wanted item to the end: every queued request of this archive
        // joins it, and so do the pictures on the way.
        if (!SameBox(pending.request, archive.keptBox)) {
            for (const auto& [item, result] : archive.kept) keptBytes_ -= std::min(keptBytes_, BitmapBytes(result));
            archive.kept.clear();
            archive.keptBox = pending.request;
        }
        int32_t start = pending.item;
        for (auto q = queue_.begin(); q != queue_.end();) {
            TPending& other = pending_.at(std::get<2>(*q));
            if (other.archive.get() != &archive || !SameBox(other.request, archive.keptBox)) {
                ++q;
                continue;
            }
            other.item = catalog.IndexOfPath(other.inner);
            if (!IsPictureItem(catalog, other.item) || archive.kept.count(other.item)) {
                ++q;  // failed or answered on its own
                continue;
            }
            other.state = TPending::Waiting;
            archive.waiting[other.item].push_back(std::get<2>(*q));
            start = std::min(start, other.item);
            q = queue_.erase(q);
        }
        pending.state = TPending::Waiting;
        archive.waiting[pending.item].push_back(id);
        job = TJob{};
        job.kind = TJob::Pass;
        job.archive = pending.archive;
        job.request = archive.keptBox;
        for (const auto& [item, ids] : archive.waiting) job.passItems.push_back(item);
        for (int32_t i = start; i < catalog.Count(); ++i)
            if (!catalog.ItemIsFolder(i) && !archive.kept.count(i) && IsThumbnailCandidate(std::string(catalog.ItemName(i))))
                job.passItems.push_back(i);
        archive.passRunning = true;
        archive.passPosition = start - 1;
        archive.passCancel = false;
        ++stats_.Passes;
        return true;
    }
    return false;
}

void TOVThumbnailLoader::RunJob(TWorker& worker, TJob& job) {
    switch (job.kind) {
    case TJob::File: Deliver(job.id, job.generation, worker.maker.FromFile(job.request, job.request.Source)); return;
    case TJob::Entry: ReadEntry(worker, job); return;
    case TJob::Open: OpenArchive(*job.archive); return;
    case TJob::Pass: RunPass(worker, job); return;
    case TJob::Decode: DecodeReady(worker, std::move(job.ready)); return;
    case TJob::FromKept: Deliver(job.id, job.generation, job.kept); return;
    case TJob::None:
        Fail(job.id, job.generation, job.archive ? job.archive->openError : std::string("Nothing to read"));
        return;
    }
}

void TOVThumbnailLoader::OpenArchive(TArchive& archive) {
    std::shared_ptr<TOVArchiveCatalog> catalog;
    std::string error;
    try {
        catalog = TOVArchiveCatalog::Open(archive.file);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    std::lock_guard lock(lock_);
    archive.opening = false;
    archive.catalog = std::move(catalog);
    archive.openError = error.empty() && !archive.catalog ? std::string("Cannot open the archive") : error;
}

// An item whose name says nothing of its kind is told by its first bytes, before it is read whole
// (a 4 GB file named "data" is not read to learn that it is no picture). Named pictures pass.
bool TOVThumbnailLoader::HeadMayBePicture(TOVArchiveCatalog& catalog, int32_t item, const std::string& name) {
    if (FixedFileTypeOfName(name, false, false) != 0) return true;
    std::vector<uint8_t> head = catalog.ExtractHead(item, 64 * 1024);
    if (head.empty()) return true;  // unreadable so far (a password, say): the whole read tells why
    TOVMemoryStream stream(std::move(head));
    const TFileType kind = DetectStreamFormat(stream);
    const TOVFileFormatInfo* info = kind != 0 && kind != ftZIP ? FormatInfoOfType(kind) : nullptr;
    return info && info->ReadProc;
}

// Entries of an archive whose items can be read one by one: one extraction call for the batch,
// each entry decoded as soon as it is complete.
void TOVThumbnailLoader::ReadEntry(TWorker& worker, TJob& job) {
    TOVArchiveCatalog& catalog = *job.archive->catalog;
    // Requests for the same item (two entries of one picture) share its extraction and decode.
    std::unordered_map<int32_t, std::vector<size_t>> slotsOf;
    std::vector<int32_t> items;
    for (size_t slot = 0; slot < job.batch.size(); ++slot) {
        const auto& [id, generation, request, item] = job.batch[slot];
        const std::string name(catalog.ItemName(item));
        if (!catalog.IsValidIndex(item)) Fail(id, generation, "No such item in the archive");
        else if (catalog.ItemIsFolder(item)) Fail(id, generation, "A folder has no picture: " + name);
        else if (IsArchivePath(name, false)) Fail(id, generation, "An archive inside an archive is not opened: " + name);
        else if (!HeadMayBePicture(catalog, item, name)) Fail(id, generation, "Not a picture: " + name);
        else {
            std::vector<size_t>& slots = slotsOf[item];
            if (slots.empty()) items.push_back(item);
            slots.push_back(slot);
        }
    }
    if (items.empty()) return;
    const uint64_t passwordGeneration = catalog.PasswordGeneration();
    catalog.ExtractBatch(items, [&](int32_t item, std::unique_ptr<TOVMemoryStream> data, const std::string& error) {
        const auto found = slotsOf.find(item);
        if (found == slotsOf.end()) return;
        TOVThumbResult made;
        bool decoded = false;
        for (size_t slot : found->second) {
            const auto& [id, generation, request, unused] = job.batch[slot];
            if (!data) {
                TOVThumbResult failed;
                failed.Error = error;
                failed.PasswordRequired = IsPasswordError(error);
                failed.Archive = catalog.FileName();
                failed.PasswordGeneration = passwordGeneration;
                Deliver(id, generation, std::move(failed));
                continue;
            }
            {
                std::lock_guard lock(lock_);  // cancelled meanwhile: no decode
                auto p = pending_.find(id);
                if (p == pending_.end() || p->second.generation != generation) continue;
                worker.currentId = id;
            }
            if (!decoded) {
                made = worker.maker.FromMemory(request, *data, std::string(catalog.ItemName(item)));
                decoded = true;
            }
            Deliver(id, generation, made);
        }
    });
}

// One extraction through a solid archive in archive order; each item is handed on for decoding
// as soon as it is complete. When the decoding falls behind, this thread decodes too, so that
// no more than a few items wait in memory.
void TOVThumbnailLoader::RunPass(TWorker& worker, TJob& job) {
    TArchive& archive = *job.archive;
    TOVArchiveCatalog& catalog = *archive.catalog;
    const size_t backlog = workers_.size();
    const uint64_t passwordGeneration = catalog.PasswordGeneration();
    catalog.ExtractBatch(job.passItems, [&](int32_t item, std::unique_ptr<TOVMemoryStream> data, const std::string& error) {
        std::vector<std::pair<uint64_t, uint64_t>> wanted;
        std::unique_ptr<TReady> inline_;
        {
            std::lock_guard lock(lock_);
            archive.passPosition = std::max(archive.passPosition, item);
            auto it = archive.waiting.find(item);
            if (it != archive.waiting.end()) {
                for (uint64_t id : it->second) {
                    auto p = pending_.find(id);
                    if (p != pending_.end()) {
                        wanted.emplace_back(id, p->second.generation);
                        p->second.state = TPending::Running;
                    }
                }
                archive.waiting.erase(it);
            }
            const bool ahead = wanted.empty() && keptBytes_ < keptLimit_ && !stopping_;
            if (data && (!wanted.empty() || ahead)) {
                auto ready = std::make_unique<TReady>();
                ready->archive = job.archive;
                ready->item = item;
                ready->bytes = std::move(data);
                ready->box = job.request;
                ready->wanted = std::move(wanted);
                ready->seq = ++nextSeq_;
                ready_.push_back(std::move(ready));
                if (ready_.size() > backlog) inline_ = TakeBestReady();
            }
            StopPassIfUnwantedLocked(archive);
        }
        if (!error.empty())
            for (const auto& [id, generation] : wanted) {
                TOVThumbResult failed;
                failed.Error = error;
                failed.PasswordRequired = IsPasswordError(error);
                failed.Archive = catalog.FileName();
                failed.PasswordGeneration = passwordGeneration;
                Deliver(id, generation, std::move(failed));
            }
        wake_.notify_one();
        if (inline_) DecodeReady(worker, std::move(inline_));
    }, &archive.passCancel);

    std::lock_guard lock(lock_);
    archive.passRunning = false;
    // Requests the pass did not reach (stopped, or out of range) are asked again.
    for (auto& [item, ids] : archive.waiting)
        for (uint64_t id : ids) {
            auto p = pending_.find(id);
            if (p != pending_.end()) EnqueueLocked(id, p->second);
        }
    archive.waiting.clear();
}

void TOVThumbnailLoader::DecodeReady(TWorker& worker, std::unique_ptr<TReady> ready) {
    if (!ready) return;
    TOVArchiveCatalog& catalog = *ready->archive->catalog;
    const std::string name(catalog.ItemName(ready->item));
    if (catalog.ItemIsFolder(ready->item) || IsArchivePath(name, false)) {
        for (const auto& [id, generation] : ready->wanted)
            Fail(id, generation, catalog.ItemIsFolder(ready->item) ? "A folder has no picture: " + name
                                                                   : "An archive inside an archive is not opened: " + name);
        return;
    }
    ready->bytes->Seek(0, TSeekOrigin::soBeginning);
    const TOVThumbResult result = worker.maker.FromMemory(ready->box, *ready->bytes, name);
    ready->bytes.reset();
    if (ready->wanted.empty()) {
        std::lock_guard lock(lock_);
        TArchive& archive = *ready->archive;
        if (result.Bitmap && keptBytes_ < keptLimit_ && SameBox(ready->box, archive.keptBox)) {
            keptBytes_ += BitmapBytes(result);
            archive.kept[ready->item] = result;
            ++stats_.Kept;
        }
        return;
    }
    for (const auto& [id, generation] : ready->wanted) Deliver(id, generation, result);
}
