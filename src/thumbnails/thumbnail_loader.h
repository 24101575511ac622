#pragma once
// TOVThumbnailLoader: the thumbnail engine. Makes thumbnails of many pictures (plain files and
// archive entries) on a fixed pool of worker threads, the most important first; requests can be
// re-prioritised, superseded and cancelled. Archive entries are read through archive catalogues:
// side by side for ordinary archives, and for a solid archive in one pass in archive order, whose
// items are decoded as each one completes (the pictures it passes are kept, small, for the
// requests that follow). No widgets: results go to a callback on a worker thread, which a view
// turns into a queued call. Any thread may call it; the callback must not wait for the caller.
// Its rooms: the request queue (thumbnail_queue.*), the state of each archive
// (thumbnail_archive.h), the workers and the jobs they run (thumbnail_workers.cpp), the solid
// pass (thumbnail_pass.cpp), and requests, cancels and deliveries (thumbnail_loader.cpp).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "thumbnails/thumbnail_queue.h"
#include "thumbnails/thumbnail_request.h"

class TOVArchiveCatalog;
class TOVStream;
class TOVThumbnailStores;

class TOVThumbnailLoader {
public:
    // Called once per request that is neither cancelled nor superseded, on a worker thread.
    using TResultHandler = std::function<void(TOVThumbResult result)>;
    // workers 0: one per core, at least 2. stores: where thumbnails are looked up before they are
    // made and kept after they are delivered (the process's own by default; null keeps nothing).
    explicit TOVThumbnailLoader(TResultHandler onResult, int workers = 0,
                                std::shared_ptr<TOVThumbnailStores> stores = DefaultStores());
    static std::shared_ptr<TOVThumbnailStores> DefaultStores();
    // Cancels what is pending, stops a running pass and joins every worker.
    ~TOVThumbnailLoader();
    TOVThumbnailLoader(const TOVThumbnailLoader&) = delete;
    TOVThumbnailLoader& operator=(const TOVThumbnailLoader&) = delete;

    void Request(const TOVThumbRequest& request);
    void Request(const std::vector<TOVThumbRequest>& requests);
    void SetPriority(uint64_t id, int priority);
    // Once these return, no result of the cancelled requests is delivered. A decode that no
    // remaining request shares is stopped.
    void Cancel(const std::vector<uint64_t>& ids);
    void CancelAll();
    // Until nothing is pending, running or waiting to be decoded.
    void WaitIdle();
    // Lets go of the catalogues of archives that no request or job uses, so that the next
    // request opens the archive afresh (a rewritten file, a catalogue forgotten meanwhile).
    void ForgetIdleArchives();

    int WorkerCount() const { return int(workers_.size()); }
    struct TStats {
        uint64_t Delivered = 0;    // results handed to the callback
        uint64_t Passes = 0;       // one-pass extractions of solid archives
        uint64_t Kept = 0;         // thumbnails made ahead while a pass went by
        uint64_t FromKept = 0;     // requests answered from those
        uint64_t Stopped = 0;      // decodes stopped because nobody wanted them any more
        uint64_t FromStores = 0;   // requests answered from the thumbnail cache or the desktop's thumbnails
        // The longest the engine's lock was held at once: choosing a job, queueing or cancelling.
        uint64_t LongestLockMicros = 0;
    };
    TStats Stats() const;
    // Bytes of thumbnails made ahead that may be kept (default 32 MB).
    void SetKeptLimit(size_t bytes);
    // Tests: called on the worker just before a picture is decoded for these requests.
    void SetDecodeHook(std::function<void(const std::vector<uint64_t>& ids)> hook);

private:
    struct TReady;
    struct TWorker;
    struct TJob;
    using TWanted = std::vector<std::pair<uint64_t, uint64_t>>;  // (id, generation)

    // thumbnail_workers.cpp: the pool and the jobs it runs.
    void WorkerLoop(TWorker& worker);
    bool PickJob(TJob& job);
    bool PickQueued(TJob& job);
    void TakeEntryBatchLocked(TJob& job, uint64_t id, TOVThumbPending& pending);
    void RunJob(TWorker& worker, TJob& job);
    // The cache is asked first, for the request and the next queued ones of the same archive.
    bool UsesCacheLocked(const TOVThumbPending& pending) const;
    void TakeLookupBatchLocked(TJob& job, uint64_t id, TOVThumbPending& pending);
    void LookUp(TJob& job);
    // A running pass that has not reached the item yet takes the request along; otherwise it is
    // queued, and left behind by a pass that cannot serve it.
    void JoinRunningPassOrQueueLocked(uint64_t id, TOVThumbPending& pending);
    // A request that the running pass of its archive cannot serve: when it matters more than
    // everything the pass still waits for, the pass stops, so that the next one starts from it.
    void LeaveBehindLocked(uint64_t id, TOVThumbPending& pending);
    bool PassOutrankedLocked(TOVThumbArchive& archive);
    void MakeFile(TWorker& worker, TJob& job);
    // Keeps what was made for the archive item, after it was delivered.
    void KeepInCache(const TOVArchiveCatalog& catalog, int32_t item, const TOVThumbRequest& box, const TOVThumbResult& made);
    void OpenArchive(TOVThumbArchive& archive);
    void ReadEntry(TWorker& worker, TJob& job);
    static bool ItemMayBePicture(TOVArchiveCatalog& catalog, int32_t item);
    // Decodes for the requests of wanted that are still live; a decode stopped because they all
    // went is not delivered, and is made again when others still want it. Null when none wants it.
    std::unique_ptr<TOVThumbResult> DecodeFor(TWorker& worker, const TWanted& wanted,
                                              const std::function<TOVThumbResult()>& decode);
    // thumbnail_pass.cpp: one extraction through a solid archive.
    void PlanPassLocked(TJob& job, uint64_t id, TOVThumbPending& pending);
    void RunPass(TWorker& worker, TJob& job);
    void DecodeReady(TWorker& worker, std::unique_ptr<TReady> ready);
    std::unique_ptr<TReady> TakeBestReady();
    void StopPassIfUnwantedLocked(TOVThumbArchive& archive);
    // thumbnail_loader.cpp: requests, cancels, deliveries.
    void Deliver(uint64_t id, uint64_t generation, TOVThumbResult result);
    void Fail(uint64_t id, uint64_t generation, const TOVError& error);
    void FailEntry(const TWanted& wanted, const TOVEntryHandle& entry, uint64_t passwordGeneration, const TOVError& error);
    void RequestLocked(const TOVThumbRequest& request, const std::string& archiveFile, const std::string& inner);
    std::shared_ptr<TOVThumbArchive> ArchiveLocked(const std::string& key, const std::string& file);
    void CancelLocked(uint64_t id);
    void CancelInPiecesLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint64_t>& ids);
    void WaitForDeliveriesLocked(std::unique_lock<std::mutex>& lock, const std::vector<uint64_t>& ids);
    bool IdleLocked() const;
    // Notes how long the lock has been held since start, for the statistics.
    void NoteHeldLocked(std::chrono::steady_clock::time_point start);

    TResultHandler onResult_;
    const std::shared_ptr<TOVThumbnailStores> stores_;
    std::function<void(const std::vector<uint64_t>&)> decodeHook_;
    mutable std::mutex lock_;  // everything below; never held while reading, decoding or delivering
    std::condition_variable wake_, idle_, delivered_;
    // Results being handed to the callback, and the thread that hands each: a cancellation of
    // one of them waits until it is through (unless the callback itself cancels).
    std::unordered_map<uint64_t, std::thread::id> delivering_;
    bool stopping_ = false;
    TOVThumbQueue queue_;
    // By archive file, or by catalogue for requests that carry an entry handle.
    std::map<std::string, std::shared_ptr<TOVThumbArchive>> archives_;
    std::vector<std::unique_ptr<TReady>> ready_;  // pass items waiting to be decoded
    // What every archive's kept pictures may take together.
    const std::shared_ptr<TOVKeptThumbnails::TBudget> keptBudget_ = std::make_shared<TOVKeptThumbnails::TBudget>();
    int busy_ = 0;
    TStats stats_;
    std::vector<std::unique_ptr<TWorker>> workers_;
};
