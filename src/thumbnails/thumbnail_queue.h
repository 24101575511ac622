#pragma once
// The thumbnail engine's requests by id, and the order in which the queued ones go to workers:
// the highest priority first, equal ones in the order asked. Every queued request of an archive
// is also in its archive's own order, and a request set aside leaves both until it is queued
// again, so that the first queued request is always one that can run. Not thread-safe: the
// engine's lock guards it.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "thumbnails/thumbnail_archive.h"
#include "thumbnails/thumbnail_request.h"

struct TOVThumbPending {
    enum TState { Queued, SetAside, Waiting, Running } state = Queued;
    TOVThumbRequest request;
    uint64_t seq = 0;
    // Unique over the engine's life: work still running for a cancelled request must never
    // deliver into the request that replaced it under the same id.
    uint64_t generation = 0;
    std::shared_ptr<TOVThumbArchive> archive;
    std::string inner;  // the path inside the archive, when no entry handle names the item
    int32_t item = -1;
    bool cacheChecked = false;  // the thumbnail cache has been asked, and has none
};

class TOVThumbQueue {
public:
    // A new request, replacing one with the same id that has not started; queued.
    TOVThumbPending& Add(const TOVThumbRequest& request);
    TOVThumbPending* Find(uint64_t id);
    // Whether the request is still wanted under this generation.
    bool Live(uint64_t id, uint64_t generation) const;
    void Enqueue(uint64_t id, TOVThumbPending& pending);
    // Out of the queue until its archive is open or its pass has ended (see QueueSetAside).
    void SetAside(uint64_t id, TOVThumbPending& pending);
    // Queues again what was set aside for the archive.
    void QueueSetAside(TOVThumbArchive& archive);
    // Out of the queue, the set-aside ones or a pass's waiting list (running work is left to end by itself).
    void Unqueue(uint64_t id, TOVThumbPending& pending);
    // Runs it: out of the queue, marked running.
    void Start(uint64_t id, TOVThumbPending& pending);
    // Forgets it, out of wherever it waits.
    void Erase(uint64_t id);
    bool SetPriority(uint64_t id, int priority);
    int Priority(uint64_t id, int fallback) const;

    bool Empty() const { return pending_.empty(); }
    bool NothingQueued() const { return order_.empty(); }
    int TopQueuedPriority(int fallback) const { return order_.empty() ? fallback : -std::get<0>(*order_.begin()); }
    std::vector<uint64_t> Ids() const;
    // Walks the queue in order; a place stays valid while requests are started or moved.
    using TPlace = TOVThumbPlace;
    std::optional<TPlace> FirstQueued() const;
    std::optional<TPlace> QueuedAfter(const TPlace& place) const;
    // The same, over one archive's requests.
    static std::optional<TPlace> FirstQueuedOf(const TOVThumbArchive& archive);
    static std::optional<TPlace> QueuedOfAfter(const TOVThumbArchive& archive, const TPlace& place);
    static uint64_t IdAt(const TPlace& place) { return std::get<2>(place); }
    uint64_t NextSeq() { return ++nextSeq_; }

private:
    void OutOfOrder(uint64_t id, const TOVThumbPending& pending);
    uint64_t nextSeq_ = 0;
    std::unordered_map<uint64_t, TOVThumbPending> pending_;
    std::set<TPlace> order_;  // of the queued requests
};
