/*
 * Keeps requests by id in one map, and the queued ones in an ordered set of places (negated
 * priority, seq, id), so that the set's first is the highest priority asked earliest; each queued
 * request of an archive is also in that archive's own set. The state tells where a request sits:
 * Queued in both sets, SetAside in its archive's set-aside list, Waiting in a pass's list under
 * its item, Running in none. Moving a request out goes through OutOfOrder or Unqueue before its
 * state changes, because both work out where it sits from its current state and priority.
 */
#include "thumbnails/thumbnail_queue.h"

#include <algorithm>

TOVThumbPending& TOVThumbQueue::Add(const TOVThumbRequest& request) {
    auto found = pending_.find(request.Id);
    // A running request is in no order, so only its map entry is replaced; work still running for
    // it then fails Live, because the generation differs.
    if (found != pending_.end() && found->second.state != TOVThumbPending::Running) Unqueue(request.Id, found->second);
    TOVThumbPending& pending = pending_[request.Id];
    pending = TOVThumbPending{};
    pending.request = request;
    pending.seq = NextSeq();
    // Seq grows on every call, so a replacement under the same id gets a new generation, e.g. 7
    // and then 12.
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
    // Priority is negated so that the ascending set puts priority 5 (-5) before priority 0; equal
    // priorities fall back to seq, the earlier first.
    const TPlace place{-pending.request.Priority, pending.seq, id};
    order_.insert(place);
    if (pending.archive) pending.archive->queued.insert(place);
}

// Out of the queue's order and its archive's; its state is the caller's to set.
void TOVThumbQueue::OutOfOrder(uint64_t id, const TOVThumbPending& pending) {
    if (pending.state == TOVThumbPending::Queued) {
        // The place is rebuilt from the current priority and seq, so the priority must not change
        // before this; SetPriority takes the request out first for that reason.
        const TPlace place{-pending.request.Priority, pending.seq, id};
        order_.erase(place);
        if (pending.archive) pending.archive->queued.erase(place);
    } else if (pending.state == TOVThumbPending::SetAside && pending.archive) {
        pending.archive->setAside.erase(id);
    }
}

void TOVThumbQueue::SetAside(uint64_t id, TOVThumbPending& pending) {
    if (!pending.archive) return;
    OutOfOrder(id, pending);
    pending.state = TOVThumbPending::SetAside;
    pending.archive->setAside.insert(id);
}

void TOVThumbQueue::QueueSetAside(TOVThumbArchive& archive) {
    for (uint64_t id : archive.setAside)
        if (TOVThumbPending* pending = Find(id); pending && pending->state == TOVThumbPending::SetAside) Enqueue(id, *pending);
    archive.setAside.clear();
}

void TOVThumbQueue::Unqueue(uint64_t id, TOVThumbPending& pending) {
    // A waiting request is only in its pass's list; an item left with no ids is dropped, so the
    // pass no longer counts it as wanted.
    if (pending.state == TOVThumbPending::Waiting && pending.archive) {
        auto it = pending.archive->waiting.find(pending.item);
        if (it != pending.archive->waiting.end()) {
            auto& ids = it->second;
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
            if (ids.empty()) pending.archive->waiting.erase(it);
        }
        return;
    }
    OutOfOrder(id, pending);
}

void TOVThumbQueue::Erase(uint64_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Erasing the map entry is all a running request needs: Live then fails for its generation.
    if (it->second.state != TOVThumbPending::Running) Unqueue(id, it->second);
    pending_.erase(it);
}

void TOVThumbQueue::Start(uint64_t id, TOVThumbPending& pending) {
    OutOfOrder(id, pending);
    pending.state = TOVThumbPending::Running;
}

bool TOVThumbQueue::SetPriority(uint64_t id, int priority) {
    auto it = pending_.find(id);
    // An unknown id or the same priority returns false, and nothing moves.
    if (it == pending_.end() || it->second.request.Priority == priority) return false;
    TOVThumbPending& pending = it->second;
    const bool queued = pending.state == TOVThumbPending::Queued;
    if (queued) OutOfOrder(id, pending);
    pending.request.Priority = priority;
    if (queued) Enqueue(id, pending);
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

namespace {

std::optional<TOVThumbPlace> FirstOf(const std::set<TOVThumbPlace>& order) {
    if (order.empty()) return std::nullopt;
    return *order.begin();
}

std::optional<TOVThumbPlace> After(const std::set<TOVThumbPlace>& order, const TOVThumbPlace& place) {
    // upper_bound finds the next place strictly after, even when the given place has since been
    // erased (started), so a walk can go on.
    auto it = order.upper_bound(place);
    if (it == order.end()) return std::nullopt;
    return *it;
}

}  // namespace

std::optional<TOVThumbQueue::TPlace> TOVThumbQueue::FirstQueued() const { return FirstOf(order_); }
std::optional<TOVThumbQueue::TPlace> TOVThumbQueue::QueuedAfter(const TPlace& place) const { return After(order_, place); }
std::optional<TOVThumbQueue::TPlace> TOVThumbQueue::FirstQueuedOf(const TOVThumbArchive& archive) {
    return FirstOf(archive.queued);
}
std::optional<TOVThumbQueue::TPlace> TOVThumbQueue::QueuedOfAfter(const TOVThumbArchive& archive, const TPlace& place) {
    return After(archive.queued, place);
}
