#include "thumbnails/thumbnail_queue.h"

#include <algorithm>

TOVThumbPending& TOVThumbQueue::Add(const TOVThumbRequest& request) {
    auto found = pending_.find(request.Id);
    if (found != pending_.end() && found->second.state != TOVThumbPending::Running) Unqueue(request.Id, found->second);
    TOVThumbPending& pending = pending_[request.Id];
    pending = TOVThumbPending{};
    pending.request = request;
    pending.seq = NextSeq();
    pending.generation = pending.seq;
    return pending;
}

TOVThumbPending* TOVThumbQueue::Find(uint64_t id) {
    auto it = pending_.find(id);
    return it == pending_.end() ? nullptr : &it->second;
}

bool TOVThumbQueue::Live(uint64_t id, uint64_t generation) const {
    auto it = pending_.find(id);
    return it != pending_.end() && it->second.generation == generation;
}

void TOVThumbQueue::Enqueue(uint64_t id, TOVThumbPending& pending) {
    pending.state = TOVThumbPending::Queued;
    order_.emplace(-pending.request.Priority, pending.seq, id);
}

void TOVThumbQueue::Unqueue(uint64_t id, TOVThumbPending& pending) {
    if (pending.state == TOVThumbPending::Queued) {
        order_.erase({-pending.request.Priority, pending.seq, id});
    } else if (pending.state == TOVThumbPending::Waiting && pending.archive) {
        auto it = pending.archive->waiting.find(pending.item);
        if (it != pending.archive->waiting.end()) {
            auto& ids = it->second;
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
            if (ids.empty()) pending.archive->waiting.erase(it);
        }
    }
}

void TOVThumbQueue::Start(uint64_t id, TOVThumbPending& pending) {
    if (pending.state == TOVThumbPending::Queued) order_.erase({-pending.request.Priority, pending.seq, id});
    pending.state = TOVThumbPending::Running;
}

bool TOVThumbQueue::SetPriority(uint64_t id, int priority) {
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second.request.Priority == priority) return false;
    const bool queued = it->second.state == TOVThumbPending::Queued;
    if (queued) order_.erase({-it->second.request.Priority, it->second.seq, id});
    it->second.request.Priority = priority;
    if (queued) order_.emplace(-priority, it->second.seq, id);
    return true;
}

int TOVThumbQueue::Priority(uint64_t id, int fallback) const {
    auto it = pending_.find(id);
    return it == pending_.end() ? fallback : it->second.request.Priority;
}

std::vector<uint64_t> TOVThumbQueue::Ids() const {
    std::vector<uint64_t> ids;
    ids.reserve(pending_.size());
    for (const auto& entry : pending_) ids.push_back(entry.first);
    return ids;
}

std::optional<TOVThumbQueue::TPlace> TOVThumbQueue::FirstQueued() const {
    if (order_.empty()) return std::nullopt;
    return *order_.begin();
}

std::optional<TOVThumbQueue::TPlace> TOVThumbQueue::QueuedAfter(const TPlace& place) const {
    auto it = order_.upper_bound(place);
    if (it == order_.end()) return std::nullopt;
    return *it;
}
