#pragma once
// The thumbnail engine's state of one archive: its catalogue, the solid pass that may run
// through it, the requests that wait for the pass to reach their items, and the pictures the
// pass made on its way for requests still to come. Guarded by the engine's lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/error_kind.h"
#include "thumbnails/thumbnail_request.h"

class TOVArchiveCatalog;

struct TOVThumbArchive {
    std::string file;
    std::shared_ptr<TOVArchiveCatalog> catalog;  // null until opened
    bool opening = false;
    TOVError openError;
    // The running pass of a solid archive: where it is, and who waits for which item.
    bool passRunning = false;
    int32_t passPosition = -1;
    std::atomic<bool> passCancel{false};
    std::unordered_map<int32_t, std::vector<uint64_t>> waiting;
    // Of those, the ones that deliver a picture (not made for the stores alone); and the requests
    // that deliver one but that the pass cannot serve, their items being behind it or their box
    // another. The pass gives way when one of the latter matters more than all of the former.
    std::unordered_set<uint64_t> awaited, leftBehind;
    // Thumbnails made while a pass went by, for the requests still to come.
    TOVThumbRequest keptBox;
    std::unordered_map<int32_t, TOVThumbResult> kept;
};

// The same box, orientation, embedded-thumbnail choice and enlarging: one thumbnail serves both.
inline bool SameThumbBox(const TOVThumbRequest& a, const TOVThumbRequest& b) {
    return a.BoxWidth == b.BoxWidth && a.BoxHeight == b.BoxHeight && a.AdjustOrientation == b.AdjustOrientation &&
           a.AllowEmbedded == b.AllowEmbedded && a.Enlarge == b.Enlarge;
}
