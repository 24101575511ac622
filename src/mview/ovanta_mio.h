#pragma once
// TOvantaMIO: the thumbnail view's I/O object. Today it carries the abort request that a fill
// (and later an extraction) checks between items. The flag may be set from any thread.
#include <atomic>

class TOvantaMIO {
public:
    bool Aborting() const { return aborting_.load(); }
    void SetAborting(bool value) { aborting_.store(value); }

private:
    std::atomic<bool> aborting_{false};
};
