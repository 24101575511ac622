#pragma once
// The thumbnail engine's state of one archive: its catalogue, its queued requests in their order,
// the solid pass that may run through it, the requests that wait for the pass to reach their
// items, those set aside until the archive is open or its pass has ended, and the pictures the
// pass made on its way for requests still to come. Guarded by the engine's lock, but for the kept
// pictures, which have a lock of their own. What it holds goes with it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/error_kind.h"
#include "thumbnails/kept_thumbnails.h"
#include "thumbnails/thumbnail_request.h"

class TOVArchiveCatalog;

// Where a queued request stands: the highest priority first, equal ones in the order asked.
using TOVThumbPlace = std::tuple<int, uint64_t, uint64_t>;  // (-priority, seq, id)

struct TOVThumbArchive {
    explicit TOVThumbArchive(std::shared_ptr<TOVKeptThumbnails::TBudget> budget) : kept(std::move(budget)) {}
    std::string file;
    std::shared_ptr<TOVArchiveCatalog> catalog;  // null until opened
    bool opening = false;
    TOVError openError;
    // Its requests in the engine's queue, in the queue's order: a batch or a pass looks at these
    // alone, not at every archive's.
    std::set<TOVThumbPlace> queued;
    // Requests that cannot run before the archive is open or its pass has ended: out of the
    // queue, so that nobody passes over them again and again while choosing the next job.
    std::unordered_set<uint64_t> setAside;
    // The running pass of a solid archive: the box it makes, where it is, and who waits for which item.
    bool passRunning = false;
    TOVThumbRequest passBox;
    int32_t passPosition = -1;
    std::atomic<bool> passCancel{false};
    std::unordered_map<int32_t, std::vector<uint64_t>> waiting;
    // Of those, the ones that deliver a picture (not made for the stores alone); and the requests
    // that deliver one but that the pass cannot serve, their items being behind it or their box
    // another. The pass gives way when one of the latter matters more than all of the former.
    std::unordered_set<uint64_t> awaited, leftBehind;
    TOVKeptThumbnails kept;
};
