// The engine's front: requests, priorities, cancels and deliveries.
#include "thumbnails/thumbnail_loader.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "thumbnails/thumbnail_engine_jobs.h"
#include "thumbnails/thumbnail_stores.h"

std::shared_ptr<TOVThumbnailStores> TOVThumbnailLoader::DefaultStores() { return TOVThumbnailStores::Shared(); }

TOVThumbnailLoader::TOVThumbnailLoader(TResultHandler onResult, int workers, std::shared_ptr<TOVThumbnailStores> stores)
    : onResult_(std::move(onResult)), stores_(std::move(stores)) {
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

void TOVThumbnailLoader::SetDecodeHook(std::function<void(const std::vector<uint64_t>&)> hook) {
    std::lock_guard lock(lock_);
    decodeHook_ = std::move(hook);
}

// --- requests ---

void TOVThumbnailLoader::Request(const TOVThumbRequest& request) { Request(std::vector<TOVThumbRequest>{request}); }

namespace {

// Requests queued or cancelled under one hold of the lock: a whole archive's at once would keep
// the workers from their next jobs for milliseconds.
constexpr size_t kRequestsAtOnce = 256;

}  // namespace

void TOVThumbnailLoader::NoteHeldLocked(std::chrono::steady_clock::time_point start) {
    const auto held = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    stats_.LongestLockMicros = std::max<uint64_t>(stats_.LongestLockMicros, uint64_t(held.count()));
}

void TOVThumbnailLoader::Request(const std::vector<TOVThumbRequest>& requests) {
    // A source given only as a path is split here, before the lock (it looks at the disk).
    std::vector<std::pair<std::string, std::string>> split(requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        if (!requests[i].Entry.Catalog && !SplitArchivePath(requests[i].Source, true, split[i].first, split[i].second))
            split[i] = {};
    for (size_t from = 0; from < requests.size(); from += kRequestsAtOnce) {
        {
            std::lock_guard lock(lock_);
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = from; i < std::min(requests.size(), from + kRequestsAtOnce); ++i)
                RequestLocked(requests[i], split[i].first, split[i].second);
            NoteHeldLocked(start);
        }
        wake_.notify_all();
    }
}

std::shared_ptr<TOVThumbArchive> TOVThumbnailLoader::ArchiveLocked(const std::string& key, const std::string& file) {
    std::shared_ptr<TOVThumbArchive>& archive = archives_[key];
    if (!archive) {
        archive = std::make_shared<TOVThumbArchive>(keptBudget_);
        archive->file = file;
    }
    return archive;
}

void TOVThumbnailLoader::RequestLocked(const TOVThumbRequest& request, const std::string& archiveFile,
                                       const std::string& inner) {
    TOVThumbPending& pending = queue_.Add(request);
    if (const auto& catalog = request.Entry.Catalog) {
        // The catalogue is the archive's identity: a rewritten file has another one.
        char key[32];
        std::snprintf(key, sizeof key, "@%p", static_cast<const void*>(catalog.get()));
        pending.archive = ArchiveLocked(key, catalog->FileName());
        if (!pending.archive->catalog) pending.archive->catalog = catalog;
        pending.item = request.Entry.Item;
    } else if (!archiveFile.empty()) {
        pending.archive = ArchiveLocked(archiveFile, archiveFile);
        pending.inner = inner.empty() || inner.front() != '/' ? inner : inner.substr(1);
        if (pending.archive->catalog) pending.item = pending.archive->catalog->IndexOfPath(pending.inner);
    }
    // One that the cache may answer asks it first, even while a pass is on its way to the item.
    if (UsesCacheLocked(pending)) queue_.Enqueue(request.Id, pending);
    else JoinRunningPassOrQueueLocked(request.Id, pending);
}

void TOVThumbnailLoader::JoinRunningPassOrQueueLocked(uint64_t id, TOVThumbPending& pending) {
    TOVThumbArchive* archive = pending.archive.get();
    if (archive && archive->passRunning && archive->catalog && pending.item > archive->passPosition &&
        SameThumbBox(pending.request, archive->passBox)) {
        pending.state = TOVThumbPending::Waiting;
        archive->waiting[pending.item].push_back(id);
        if (!pending.request.Background) archive->awaited.insert(id);
        return;
    }
    queue_.Enqueue(id, pending);
    if (archive && archive->passRunning) LeaveBehindLocked(id, pending);
}

// Without this, a request behind the pass waits for the pass's end, which is the archive's end
// when the pass makes the rest for the cache: a screen asked for again while a pass runs (a
// window manager's map and resize do that), or looked up in the cache while a pass began for
// later items, would stay empty for the whole archive. Requests for the stores alone wait.
void TOVThumbnailLoader::LeaveBehindLocked(uint64_t id, TOVThumbPending& pending) {
    TOVThumbArchive& archive = *pending.archive;
    if (pending.request.Background || !archive.passRunning || archive.passCancel || !archive.catalog ||
        thumbengine::NotAPicture(*archive.catalog, pending.item).Failed())
        return;
    if (archive.kept.Has(pending.item, pending.request)) return;  // made already
    if (archive.leftBehind.insert(id).second && PassOutrankedLocked(archive)) archive.passCancel = true;
}

bool TOVThumbnailLoader::PassOutrankedLocked(TOVThumbArchive& archive) {
    int behind = thumbengine::kSpeculative;
    for (auto it = archive.leftBehind.begin(); it != archive.leftBehind.end();) {
        const TOVThumbPending* pending = queue_.Find(*it);
        const bool stillBehind = pending && (pending->state == TOVThumbPending::Queued || pending->state == TOVThumbPending::SetAside);
        if (!stillBehind || pending->archive.get() != &archive) {
            it = archive.leftBehind.erase(it);  // gone, or taken up since
            continue;
        }
        behind = std::max(behind, pending->request.Priority);
        ++it;
    }
    if (archive.leftBehind.empty()) return false;
    for (auto it = archive.awaited.begin(); it != archive.awaited.end();) {
        const TOVThumbPending* pending = queue_.Find(*it);
        if (!pending || pending->state != TOVThumbPending::Waiting || pending->archive.get() != &archive) {
            it = archive.awaited.erase(it);
            continue;
        }
        if (pending->request.Priority >= behind) return false;
        ++it;
    }
    return true;
}

bool TOVThumbnailLoader::UsesCacheLocked(const TOVThumbPending& pending) const {
    const TOVThumbArchive* archive = pending.archive.get();
    return !pending.cacheChecked && stores_ && stores_->Cache() && archive && archive->catalog &&
           EntryMayBeCached(*archive->catalog, pending.item);
}

void TOVThumbnailLoader::SetPriority(uint64_t id, int priority) {
    bool changed;
    {
        std::lock_guard lock(lock_);
        changed = queue_.SetPriority(id, priority);
    }
    if (changed) wake_.notify_all();
}

void TOVThumbnailLoader::Cancel(const std::vector<uint64_t>& ids) {
    std::unique_lock lock(lock_);
    CancelInPiecesLocked(lock, ids);
    idle_.notify_all();
    WaitForDeliveriesLocked(lock, ids);
}

// The lock is let go between pieces; what a worker starts meanwhile is stopped like running work.
void TOVThumbnailLoader::CancelInPiecesLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint64_t>& ids) {
    for (size_t from = 0; from < ids.size(); from += kRequestsAtOnce) {
        if (from) {
            lock.unlock();
            lock.lock();
        }
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = from; i < std::min(ids.size(), from + kRequestsAtOnce); ++i) CancelLocked(ids[i]);
        NoteHeldLocked(start);
    }
}

void TOVThumbnailLoader::CancelAll() {
    std::unique_lock lock(lock_);
    std::vector<uint64_t> ids = queue_.Ids();
    for (const auto& entry : delivering_) ids.push_back(entry.first);
    CancelInPiecesLocked(lock, ids);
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
    TOVThumbPending* pending = queue_.Find(id);
    if (!pending) return;
    const bool running = pending->state == TOVThumbPending::Running;
    if (!running) queue_.Unqueue(id, *pending);
    std::shared_ptr<TOVThumbArchive> archive = pending->archive;
    queue_.Erase(id);
    // A decode shared with requests that are still wanted goes on for them.
    if (running)
        for (auto& worker : workers_) {
            const TWanted& serving = worker->serving;
            const bool serves = std::any_of(serving.begin(), serving.end(), [&](const auto& w) { return w.first == id; });
            const bool stillWanted =
                std::any_of(serving.begin(), serving.end(), [&](const auto& w) { return queue_.Live(w.first, w.second); });
            if (serves && !stillWanted) worker->maker.Abort();
        }
    if (archive) StopPassIfUnwantedLocked(*archive);
}

void TOVThumbnailLoader::SetKeptLimit(size_t bytes) { keptBudget_->limit = bytes; }

TOVThumbnailLoader::TStats TOVThumbnailLoader::Stats() const {
    std::lock_guard lock(lock_);
    return stats_;
}

bool TOVThumbnailLoader::IdleLocked() const {
    return queue_.Empty() && ready_.empty() && delivering_.empty() && busy_ == 0;
}

void TOVThumbnailLoader::ForgetIdleArchives() {
    // Let go of after the lock: closing an archive's plug-in handles holds up nobody. Their kept
    // pictures go with them, and no longer count against the limit.
    std::vector<std::shared_ptr<TOVThumbArchive>> idle;
    std::lock_guard lock(lock_);
    // Requests and jobs hold their archive too: only the map's own reference means idle.
    for (auto it = archives_.begin(); it != archives_.end();) {
        if (it->second.use_count() > 1 || it->second->passRunning) {
            ++it;
            continue;
        }
        idle.push_back(std::move(it->second));
        it = archives_.erase(it);
    }
}

void TOVThumbnailLoader::WaitIdle() {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [this] { return IdleLocked() || stopping_; });
}

// --- delivery ---

void TOVThumbnailLoader::Deliver(uint64_t id, uint64_t generation, TOVThumbResult result) {
    {
        std::lock_guard lock(lock_);
        if (stopping_ || !queue_.Live(id, generation)) return;
        const bool background = queue_.Find(id)->request.Background;
        queue_.Erase(id);
        if (background) {  // made for the stores only
            if (IdleLocked()) idle_.notify_all();
            return;
        }
        delivering_.emplace(id, std::this_thread::get_id());
        ++stats_.Delivered;
    }
    result.Id = id;
    try {
        onResult_(std::move(result));
    } catch (const std::exception&) {
        // The caller's handler failed; the engine goes on.
    }
    std::lock_guard lock(lock_);
    delivering_.erase(id);
    delivered_.notify_all();
    if (IdleLocked()) idle_.notify_all();
}

void TOVThumbnailLoader::Fail(uint64_t id, uint64_t generation, const TOVError& error) {
    TOVThumbResult result;
    result.Error = error;
    Deliver(id, generation, std::move(result));
}

void TOVThumbnailLoader::FailEntry(const TWanted& wanted, const TOVEntryHandle& entry, uint64_t passwordGeneration,
                                   const TOVError& error) {
    for (const auto& [id, generation] : wanted) {
        TOVThumbResult failed;
        failed.Error = error;
        failed.Entry = entry;
        failed.PasswordGeneration = passwordGeneration;
        Deliver(id, generation, std::move(failed));
    }
}
