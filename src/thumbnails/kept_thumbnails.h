#pragma once
// TOVKeptThumbnails: the thumbnails a pass through one archive made ahead of any request, for the
// requests still to come, all made for one box. Their bytes count against a budget that every
// archive of an engine shares, and are given back when they go: at the latest when this object
// does. Any thread: a small lock of its own, taken after the engine's and never around a decode.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "thumbnails/thumbnail_request.h"

// The same box, orientation, embedded-thumbnail choice and enlarging: one thumbnail serves both.
inline bool SameThumbBox(const TOVThumbRequest& a, const TOVThumbRequest& b) {
    return a.BoxWidth == b.BoxWidth && a.BoxHeight == b.BoxHeight && a.AdjustOrientation == b.AdjustOrientation &&
           a.AllowEmbedded == b.AllowEmbedded && a.Enlarge == b.Enlarge;
}

class TOVKeptThumbnails {
public:
    struct TBudget {
        std::atomic<size_t> used{0};
        std::atomic<size_t> limit{size_t(32) << 20};
        bool Full() const { return used.load() >= limit.load(); }
    };
    explicit TOVKeptThumbnails(std::shared_ptr<TBudget> budget) : budget_(std::move(budget)) {}
    ~TOVKeptThumbnails() { Clear(); }
    TOVKeptThumbnails(const TOVKeptThumbnails&) = delete;
    TOVKeptThumbnails& operator=(const TOVKeptThumbnails&) = delete;

    // What was kept of the item, when it was made the way the request wants it.
    std::optional<TOVThumbResult> Find(int32_t item, const TOVThumbRequest& request) const;
    bool Has(int32_t item, const TOVThumbRequest& request) const;
    // The next pass makes thumbnails for this box: those kept for another one go.
    void MakeFor(const TOVThumbRequest& box);
    // False when the budget is spent or the thumbnail was made for another box than the kept ones.
    bool Keep(int32_t item, const TOVThumbRequest& box, const TOVThumbResult& made);
    void Clear();

private:
    void ClearLocked();
    const std::shared_ptr<TBudget> budget_;
    mutable std::mutex lock_;  // everything below
    TOVThumbRequest box_;
    std::unordered_map<int32_t, TOVThumbResult> kept_;
    size_t bytes_ = 0;
};
