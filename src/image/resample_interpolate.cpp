// The bilinear and bicubic methods: each destination pixel integrates over its exact footprint
// in the source, sampling the interpolated source at the end of every segment it covers.
#include <algorithm>

#include "image/resample_internal.h"

namespace resample {
namespace {

// One piece of the overlap between a source index and a destination index along one axis.
struct TSegment {
    int k;           // source index the segment lies in
    double length;
    double fraction; // where the segment ends, relative to k
    bool endsDest;   // the segment completes a destination index
};

// The walk along one axis: SourceSize + DestSize segments.
std::vector<TSegment> Walk(int sourceSize, int destSize) {
    // Each step ends at whichever comes first, the next source edge k + 1 or the next destination
    // edge p + ratio; within 0.0001 the destination edge wins. With 2 source and 3 destination
    // pixels (ratio 0.667) the lengths are 0.667, 0.333, 0.333, 0.667 and 0, three of them ending
    // a destination index.
    const double ratio = double(sourceSize) / destSize;
    std::vector<TSegment> segments;
    segments.reserve(size_t(sourceSize + destSize));
    int k = 0;
    double p = 0, covered = 0;
    for (int step = 0; step < sourceSize + destSize; ++step) {
        double boundary, fraction;
        bool endsDest;
        if (k + 1 + 0.0001 < p + ratio) {
            boundary = k + 1;
            fraction = 1;
            endsDest = false;
        } else {
            p += ratio;
            boundary = p;
            fraction = p - k;
            endsDest = true;
        }
        // Trailing steps can carry k past the last source index, so it is clamped there.
        segments.push_back(TSegment{std::min(k, sourceSize - 1), boundary - covered, fraction, endsDest});
        covered = boundary;
        if (!endsDest) ++k;
    }
    return segments;
}

// Cubic convolution kernel with a = -1.
double W(double t) {
    // W(0) = 1, W(1) = W(2) = 0, and W(0.5) = 0.625.
    if (t < 1) return t * t * t - 2 * t * t + 1;
    if (t < 2) return -t * t * t + 5 * t * t - 8 * t + 4;
    return 0;
}

template <typename T, int C>
class TInterpolator {
public:
    static constexpr double kMax = sizeof(T) == 1 ? 255 : 65535;

    TInterpolator(const TOVBitmap& source, bool bicubic, const TOVBitmap* alpha)
        : source_(source), w_(source.Width()), h_(source.Height()), bicubic_(bicubic), alpha_(alpha) {}

    // Clamping repeats the edge pixel for neighbours outside the image.
    const T* Row(int y) const { return reinterpret_cast<const T*>(source_.ScanLine(std::clamp(y, 0, h_ - 1))); }
    int Col(int x) const { return std::clamp(x, 0, w_ - 1); }

    // Along a row at k + f.
    double AlongRow(const T* row, int k, double f, int c) const {
        // Bicubic reads four taps, k - 1 to k + 2; with a = -1 they can overshoot, so the result
        // is clamped to the channel range.
        if (!bicubic_) return (1 - f) * row[Col(k) * C + c] + f * row[Col(k + 1) * C + c];
        const double v = row[Col(k - 1) * C + c] * W(f + 1) + row[Col(k) * C + c] * W(f) +
                         row[Col(k + 1) * C + c] * W(1 - f) + row[Col(k + 2) * C + c] * W(2 - f);
        return std::clamp(v, 0.0, kMax);
    }

    // Along a column over four values (rows r - 1 .. r + 2) at r + f.
    double AlongColumn(const double v[4], double f) const {
        if (!bicubic_) return (1 - f) * v[1] + f * v[2];
        return std::clamp(v[0] * W(f + 1) + v[1] * W(f) + v[2] * W(1 - f) + v[3] * W(2 - f), 0.0, kMax);
    }

    void Sample(int k, int r, double fx, double fy, bool enlargeX, bool enlargeY, double out[C]) const {
        // An axis being reduced reads the source at the segment's index; only an enlarged axis
        // interpolates at k plus its fraction.
        if (!enlargeX && !enlargeY) {
            const T* row = Row(r);
            for (int c = 0; c < C; ++c) out[c] = row[Col(k) * C + c];
            return;
        }
        if (enlargeX && !enlargeY) {
            const T* row = Row(r);
            for (int c = 0; c < C; ++c) out[c] = AlongRow(row, k, fx, c);
            return;
        }
        const T* rows[4] = {Row(r - 1), Row(r), Row(r + 1), Row(r + 2)};
        if (!enlargeX) {
            for (int c = 0; c < C; ++c) {
                const double v[4] = {double(rows[0][Col(k) * C + c]), double(rows[1][Col(k) * C + c]),
                                     double(rows[2][Col(k) * C + c]), double(rows[3][Col(k) * C + c])};
                out[c] = AlongColumn(v, fy);
            }
            return;
        }
        // The alpha-aware path applies only to bilinear, 8-bit, three-channel pixels enlarged in
        // both directions with alpha given.
        if (!bicubic_ && C == 3 && sizeof(T) == 1 && alpha_) return AlphaAware(rows, k, r, fx, fy, out);
        for (int c = 0; c < C; ++c) {
            double v[4];
            for (int i = 0; i < 4; ++i) {
                v[i] = AlongRow(rows[i], k, fx, c);
                if (bicubic_) v[i] = Round(v[i]);  // each row result is clamped and rounded first
            }
            out[c] = AlongColumn(v, fy);
        }
    }

private:
    // Where the four neighbours differ in alpha, the colour of the last one that is more than
    // the least transparent stands for all four, so that transparent colour does not bleed in.
    void AlphaAware(const T* const rows[4], int k, int r, double fx, double fy, double out[C]) const {
        // The quad is (k, r), (k + 1, r), (k, r + 1), (k + 1, r + 1); alpha is read as one byte
        // per pixel and scaled to 0..1.
        const int xs[4] = {Col(k), Col(k + 1), Col(k), Col(k + 1)};
        const int ys[4] = {r, r, r + 1, r + 1};
        double a[4];
        for (int i = 0; i < 4; ++i) {
            const int y = std::clamp(ys[i], 0, alpha_->Height() - 1);
            const int x = std::clamp(xs[i], 0, alpha_->Width() - 1);
            a[i] = alpha_->ScanLine(y)[x] / 255.0;
        }
        const T* quad[4] = {rows[1], rows[1], rows[2], rows[2]};
        double colour[4][C];
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < C; ++c) colour[i][c] = quad[i][xs[i] * C + c];
        // With alphas {0, 1, 0.5, 0} the least is 0 and the last above it is index 2, so all four
        // take colour 2.
        if (!(a[0] == a[1] && a[1] == a[2] && a[2] == a[3])) {
            const double least = std::min({a[0], a[1], a[2], a[3]});
            int chosen = -1;
            for (int i = 0; i < 4; ++i)
                if (a[i] > least) chosen = i;
            if (chosen >= 0)
                for (int i = 0; i < 4; ++i)
                    for (int c = 0; c < C; ++c) colour[i][c] = colour[chosen][c];
        }
        for (int c = 0; c < C; ++c)
            out[c] = (1 - fy) * ((1 - fx) * colour[0][c] + fx * colour[1][c]) +
                     fy * ((1 - fx) * colour[2][c] + fx * colour[3][c]);
    }

    const TOVBitmap& source_;
    int w_, h_;
    bool bicubic_;
    const TOVBitmap* alpha_;
};

// acc holds one destination row; each sample is weighted by the product of its segment lengths,
// and the sum is divided by rx * ry, the footprint's area.
template <typename T, int C>
void Run(const TOVBitmap& source, TOVBitmap& dest, bool bicubic, const TResampleOptions& options) {
    const int sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
    const double rx = double(sw) / dw, ry = double(sh) / dh;
    const bool enlargeX = rx < 1, enlargeY = ry < 1;
    const std::vector<TSegment> xs = Walk(sw, dw), ys = Walk(sh, dh);
    const TOVBitmap* alpha = options.SourceAlpha && !options.SourceAlpha->IsEmpty() ? options.SourceAlpha : nullptr;
    const TInterpolator<T, C> interpolator(source, bicubic, alpha);
    TProgress progress(options.OnProgress);
    constexpr double kMax = sizeof(T) == 1 ? 255 : 65535;

    std::vector<double> acc(size_t(dw) * C, 0.0);
    int destRow = 0;
    for (const TSegment& y : ys) {
        // Walk can yield trailing segments past the last destination row or column; they are
        // ignored.
        if (destRow >= dh) break;
        int destCol = 0;
        double sample[C];
        for (const TSegment& x : xs) {
            if (destCol >= dw) break;
            const double weight = x.length * y.length;
            interpolator.Sample(x.k, y.k, x.fraction, y.fraction, enlargeX, enlargeY, sample);
            for (int c = 0; c < C; ++c) acc[size_t(destCol) * C + c] += sample[c] * weight;
            if (x.endsDest) ++destCol;
        }
        // A destination row gathers several vertical segments and is written only by the one that
        // ends it.
        if (!y.endsDest) continue;
        T* d = reinterpret_cast<T*>(dest.ScanLine(destRow));
        for (size_t i = 0; i < acc.size(); ++i) d[i] = T(std::clamp(Round(acc[i] / (rx * ry)), 0.0, kMax));
        std::fill(acc.begin(), acc.end(), 0.0);
        ++destRow;
        progress.Report(int(double(destRow) / dh * 100));
    }
    dest.Changed();
}

}  // namespace

// The 16-bit formats have one or three channels; 8-bit counts other than 1 and 3 are run as four.
void Interpolate(const TOVBitmap& source, TOVBitmap& dest, bool bicubic, int channels, bool wide,
                 const TResampleOptions& options) {
    if (wide) {
        if (channels == 1) return Run<uint16_t, 1>(source, dest, bicubic, options);
        return Run<uint16_t, 3>(source, dest, bicubic, options);
    }
    if (channels == 1) return Run<uint8_t, 1>(source, dest, bicubic, options);
    if (channels == 3) return Run<uint8_t, 3>(source, dest, bicubic, options);
    Run<uint8_t, 4>(source, dest, bicubic, options);
}

}  // namespace resample
