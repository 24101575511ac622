#pragma once
// Pieces shared by the resampling methods.
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "image/resample.h"

namespace resample {

// Nearest integer, ties to even (as nearbyint in the default rounding mode). Adding and taking
// away 1.5 x 2^52 rounds in the FPU itself: nearbyint is a library call on baseline x86-64, and
// it sat in the inner loops.
inline double Round(double v) {
    constexpr double kMagic = 6755399441055744.0;  // 1.5 x 2^52
    return std::fabs(v) < 2251799813685248.0 ? (v + kMagic) - kMagic : std::nearbyint(v);
}

// Reports percentages only when they change. The resampling thread.
class TProgress {
public:
    explicit TProgress(const std::function<void(int)>& callback) : callback_(callback) {}
    void Report(int percent) {
        if (callback_ && percent != last_) {
            last_ = percent;
            callback_(percent);
        }
    }

private:
    const std::function<void(int)>& callback_;
    int last_ = -1;
};

inline bool Aborted(const TResampleOptions& o) { return o.Aborting && o.Aborting->load(std::memory_order_relaxed); }

// Runs band(first, last) over rows [0, rows): in the calling thread for small or file-backed
// sources, else in up to the global thread limit of bands, the last taking the remainder.
// Returns the number of bands used.
int RunInBands(const TOVBitmap& source, int rows, const std::function<void(int first, int last, bool single)>& band);

void FastLinear(const TOVBitmap& source, TOVBitmap& dest, int channels, bool wide, const TResampleOptions& options);
void Separable(const TOVBitmap& source, TOVBitmap& dest, TResampleFilter filter, int channels, bool wide,
               const TResampleOptions& options);
void Interpolate(const TOVBitmap& source, TOVBitmap& dest, bool bicubic, int channels, bool wide,
                 const TResampleOptions& options);
void Project(const TOVBitmap& source, TOVBitmap& dest, bool blackWins);

}  // namespace resample
