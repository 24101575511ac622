// The separable filter method: a kernel with integer weights (1/256) applied along rows into a
// work bitmap, then along columns into the destination.
#include <algorithm>

#include "image/ov_work_bitmap.h"
#include "image/resample_internal.h"

namespace resample {
namespace {

// One source sample's share of an output sample: the source index it reads and its weight in 1/256
// units.
struct TContributor {
    int index;
    int weight;
};
using TContributors = std::vector<std::vector<TContributor>>;

// Lists, for each output sample, the source samples it mixes. The scale maps end sample onto end
// sample: 5 outputs from 3 sources give (5-1)/(3-1) = 2, so output 3 centres on source 1.5. When
// reducing, the kernel widens by 1/scale and its values are multiplied by scale, so the weights
// still add to about 256.
TContributors MakeContributors(int destSize, int sourceSize, TResampleFilter filter) {
    const double radius = FilterRadius(filter);
    const double scale = (destSize == 1 || sourceSize == 1) ? double(destSize) / sourceSize
                                                           : double(destSize - 1) / (sourceSize - 1);
    const bool reducing = scale < 1;
    const double width = reducing ? radius / scale : radius;
    TContributors lists(static_cast<size_t>(destSize));
    for (int i = 0; i < destSize; ++i) {
        const double center = i / scale;
        std::vector<TContributor>& list = lists[size_t(i)];
        list.reserve(size_t(2 * width + 1));
        for (int j = int(std::floor(center - width)); j <= int(std::ceil(center + width)); ++j) {
            const int weight = reducing ? int(Round(FilterKernel(filter, (center - j) * scale) * 256 * scale))
                                        : int(Round(FilterKernel(filter, center - j) * 256));
            // Zero weights are dropped so the lists and the sums stay short.
            if (weight == 0) continue;
            // Indices past an edge reflect back: with sourceSize 4, j = -2 reads 2 and j = 5 reads
            // 2*4-1-5 = 2; the clamp catches reflections still outside, as on very small sources.
            int index = j < 0 ? -j : j >= sourceSize ? 2 * sourceSize - 1 - j : j;
            index = std::clamp(index, 0, sourceSize - 1);
            list.push_back(TContributor{index, weight});
        }
    }
    return lists;
}

// Divides a weighted sum by its weight total and clamps it into the sample type (255 for bytes,
// 65535 otherwise), as sums can leave that range when some weights are negative; with a zero total
// it divides by 256, the nominal weight sum.
template <typename T>
T Weighted(int64_t sum, int64_t total) {
    constexpr int64_t kMax = sizeof(T) == 1 ? 255 : 65535;
    return T(std::clamp<int64_t>(total != 0 ? sum / total : sum / 256, 0, kMax));
}

// Two passes: each source row is filtered horizontally into a work bitmap dw wide and sh high,
// then each destination row blends whole work rows. Samples are interleaved, C per pixel, and
// progress counts sh plus dh rows as 100 percent.
template <typename T, int C>
void Run(const TOVBitmap& source, TOVBitmap& dest, TResampleFilter filter, const TResampleOptions& options) {
    const int sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
    const TContributors columns = MakeContributors(dw, sw, filter);
    const TContributors rows = MakeContributors(dh, sh, filter);
    TOVWorkBitmap work;
    // The third argument is bits per pixel: 8 or 16 per sample times C.
    work.Allocate(dw, sh, int(sizeof(T)) * 8 * C);
    TProgress progress(options.OnProgress);
    const int total = dh + sh;

    RunInBands(source, sh, [&](int first, int last, bool single) {
        for (int y = first; y < last; ++y) {
            // The return leaves only this band's rows; the check after the bands stops the whole
            // run.
            if (Aborted(options)) return;
            const T* s = reinterpret_cast<const T*>(source.ScanLine(y));
            T* d = reinterpret_cast<T*>(work.ScanLine(y));
            for (const auto& list : columns) {
                int64_t sum[C] = {}, weights = 0;
                for (const TContributor& c : list) {
                    weights += c.weight;
                    for (int k = 0; k < C; ++k) sum[k] += int64_t(s[c.index * C + k]) * c.weight;
                }
                for (int k = 0; k < C; ++k) d[k] = Weighted<T>(sum[k], weights);
                d += C;
            }
            if (single) progress.Report(int(int64_t(y + 1) * 100 / total));
        }
    });
    // An abort at any point leaves the destination without the Changed call.
    if (Aborted(options)) return;

    // One accumulator per sample of a destination row, cleared and reused for each row.
    std::vector<int64_t> sums(size_t(dw) * C);
    for (int y = 0; y < dh; ++y) {
        if (Aborted(options)) return;
        std::fill(sums.begin(), sums.end(), 0);
        int64_t weights = 0;
        for (const TContributor& c : rows[size_t(y)]) {
            weights += c.weight;
            const T* s = reinterpret_cast<const T*>(work.ScanLine(std::clamp(c.index, 0, sh - 1)));
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += int64_t(s[i]) * c.weight;
        }
        T* d = reinterpret_cast<T*>(dest.ScanLine(y));
        for (size_t i = 0; i < sums.size(); ++i) d[i] = Weighted<T>(sums[i], weights);
        // Progress goes on from sh, where the first pass ended.
        progress.Report(int(int64_t(sh + y + 1) * 100 / total));
    }
    dest.Changed();
}

}  // namespace

// wide selects one 16-bit channel whatever channels says; otherwise one byte channel or three.
void Separable(const TOVBitmap& source, TOVBitmap& dest, TResampleFilter filter, int channels, bool wide,
               const TResampleOptions& options) {
    if (wide) return Run<uint16_t, 1>(source, dest, filter, options);
    if (channels == 1) return Run<uint8_t, 1>(source, dest, filter, options);
    Run<uint8_t, 3>(source, dest, filter, options);
}

}  // namespace resample
