/*
 * Resample picks a method from the filter and both pixel formats. A 1 x 1 source fills dest,
 * rfNone replicates pixels, and bilinear or bicubic go to resample::Interpolate when both bitmaps
 * share a format it handles; otherwise they fall back to the global default filter. Filters named
 * for WIC are mapped to internal kernels. Matching gray bitmaps stay gray; everything else is
 * first copied to ov24RGB and then projected, fast-linear scaled or filtered separably.
 * FilterKernel and FilterRadius give the separable weights, and RunInBands splits row work across
 * threads for the methods.
 */
#include "image/resample.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <numbers>
#include <thread>

#include "core/global_settings.h"
#include "image/pixel_conversion.h"
#include "image/resample_internal.h"

namespace {

// Normalised sinc, sin(pi u) / (pi u); u == 0 returns the limit 1 instead of dividing zero by
// zero.
double Sinc(double u) {
    if (u == 0) return 1;
    const double x = std::numbers::pi * u;
    return std::sin(x) / x;
}

// dest becomes the one pixel of a 1 x 1 source.
void FillWithPixel(const TOVBitmap& source, TOVBitmap& dest) {
    // With differing formats the one pixel is converted to three bytes, dest becomes ov24RGB and
    // is filled with bgr[0] << 16 | bgr[1] << 8 | bgr[2]; if the format change fails nothing is
    // filled.
    if (dest.PixelFormat() != source.PixelFormat()) {
        std::vector<uint8_t> bgr(3), scratch;
        TPixelConversion c;
        c.From = source.PixelFormat();
        c.To = ov24RGB;
        c.SourcePalette = &source.Palette();
        ConvertPixelRow(c, source.ScanLine(0), bgr.data(), 1, scratch);
        if (!dest.SetPixelFormat(ov24RGB)) return;
        dest.Fill(double(bgr[0] << 16 | bgr[1] << 8 | bgr[2]));
        return;
    }
    // In a 1-bit row the first pixel is the top bit (0x80) of the first byte, so Fill receives 1
    // or 0.
    if (source.PixelFormat() == ov1g) {
        dest.Fill((source.ScanLine(0)[0] & 0x80) ? 1 : 0);
        return;
    }
    // Same multi-byte format: the palette is copied and the source pixel's BitCount / 8 bytes (3
    // for 24-bit) are copied into every destination pixel.
    dest.Palette() = source.Palette();
    const int bytes = source.BitCount() / 8;
    const uint8_t* pixel = source.ScanLine(0);
    for (int y = 0; y < dest.Height(); ++y) {
        uint8_t* row = dest.ScanLine(y);
        for (int x = 0; x < dest.Width(); ++x) std::memcpy(row + int64_t(x) * bytes, pixel, size_t(bytes));
    }
}

TResampleFilter WithoutWIC(TResampleFilter filter) {
    switch (filter) {
    case rfWICNearestNeighbor: return rfNearest;
    case rfWICLinear: return rfLinear;
    case rfWICCubic: return rfMitchell;
    case rfWICFant: return rfTriangle;
    case rfWICCubicHQ: return rfLanczos3;
    default: return filter;
    }
}

}  // namespace

// Most kernels are symmetric and use |x|; rfNearest and rfLinear use the signed x so their
// intervals are half-open. Nearest gives 1 at x = 0.5 and 0 at x = -0.5, so a sample exactly
// between two pixels is weighted by one of them only.
double FilterKernel(TResampleFilter filter, double x) {
    const double t = std::fabs(x);
    switch (filter) {
    case rfTriangle: return t < 1 ? 1 - t : 0;
    // 2t^3 - 3t^2 + 1: 1 at t = 0, 0.5 at t = 0.5, 0 at t = 1.
    case rfHermite: return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
    case rfBell:
        if (t < 0.5) return 0.75 - t * t;
        if (t < 1.5) return 0.5 * (t - 1.5) * (t - 1.5);
        return 0;
    case rfBSpline:
        if (t < 1) return t * t * t / 2 - t * t + 2.0 / 3;
        if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
        return 0;
    case rfLanczos3: return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
    case rfMitchell:
        // At t = 0 this is (16 / 3) / 6 = 8 / 9, and both pieces reach 0 at t = 2.
        if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3) / 6;
        if (t < 2) return (-7.0 / 3 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3) / 6;
        return 0;
    case rfNearest: return (x > -0.5 && x <= 0.5) ? 1 : 0;
    case rfLinear:
        if (x >= -1 && x < 0) return x + 1;
        if (x >= 0 && x < 1) return 1 - x;
        return 0;
    default: return 0;
    }
}

// The radius must match where FilterKernel falls to zero; the default of 1 serves triangle,
// Hermite, nearest and linear.
double FilterRadius(TResampleFilter filter) {
    switch (filter) {
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2;
    case rfLanczos3: return 3;
    default: return 1;
    }
}

int resample::RunInBands(const TOVBitmap& source, int rows,
                         const std::function<void(int first, int last, bool single)>& band) {
    const int64_t pixels = int64_t(source.Width()) * source.Height();
    const int limit = GlobalSettings().ResampleThreadLimit();
    // Bands are the thread limit capped by the hardware thread count, which is read as at least 1.
    int bands = std::min<int>(limit, int(std::max(1u, std::thread::hardware_concurrency())));
    // A file-backed source is read through one mapped row at a time in the original design.
    if (pixels < GlobalSettings().ResampleThreadThreshold() || source.Location() == ovFile || bands <= 1 ||
        rows < bands) {
        // single = true tells the band it runs alone in the calling thread; callers report
        // progress only then.
        band(0, rows, true);
        return 1;
    }
    // The last band takes the remainder: 10 rows in 3 bands give [0, 3), [3, 6) and [6, 10).
    const int perBand = rows / bands;
    // Each band stores its exception in its own slot, so no lock is needed; band 0 runs in the
    // calling thread.
    std::vector<std::exception_ptr> errors(static_cast<size_t>(bands));
    {
        std::vector<std::jthread> executors;
        for (int b = 1; b < bands; ++b) {
            const int first = b * perBand, last = b == bands - 1 ? rows : first + perBand;
            // band and errors are captured by reference; they outlive the threads because every
            // jthread joins when the block ends.
            executors.emplace_back([&, b, first, last] {
                try {
                    band(first, last, false);
                } catch (...) {
                    errors[size_t(b)] = std::current_exception();
                }
            });
        }
        try {
            band(0, perBand, false);
        } catch (...) {
            errors[0] = std::current_exception();
        }
    }  // every executor is joined here
    // Only the exception of the lowest failing band is rethrown; later ones are dropped.
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return bands;
}

void Resample(const TOVBitmap& source, TOVBitmap& dest, TResampleFilter filter, const TResampleOptions& options) {
    if (source.IsEmpty() || dest.IsEmpty()) return;
    // A 1 x 1 source is handled apart from every filter.
    if (source.Width() == 1 && source.Height() == 1) return FillWithPixel(source, dest);
    if (filter == rfNone) return Stretch(source, dest);

    const TOVPixelFormat sf = source.PixelFormat(), df = dest.PixelFormat();
    if (filter == rfBilinear || filter == rfBicubic) {
        const bool bicubic = filter == rfBicubic;
        // Channels: ov8g 1, ov24RGB 3, ov32RGB 4; the 16-bit formats pass wide = true.
        if (sf == df && (sf == ov8g || sf == ov24RGB || sf == ov32RGB))
            return resample::Interpolate(source, dest, bicubic, sf == ov8g ? 1 : sf == ov24RGB ? 3 : 4, false, options);
        if (sf == df && (sf == ovRGB48 || sf == ov16g))
            return resample::Interpolate(source, dest, bicubic, sf == ov16g ? 1 : 3, true, options);
        filter = GlobalSettings().DefaultResampleFilter();
        // A default that sends us back here, or to no filter, would never resample.
        if (filter == rfBilinear || filter == rfBicubic || filter == rfNone) filter = rfFastLinear;
    }
    filter = WithoutWIC(filter);
    const bool projection = filter == rfProjectBW || filter == rfProjectWB;

    // Gray to the same gray stays one channel; a projection filter on gray goes to fast linear.
    if (sf == df && (sf == ov8g || sf == ov16g)) {
        if (filter == rfFastLinear || projection) return resample::FastLinear(source, dest, 1, sf == ov16g, options);
        return resample::Separable(source, dest, filter, 1, sf == ov16g, options);
    }

    // The conversion works on an in-memory copy; if it cannot become ov24RGB, dest is not touched.
    TOVBitmap converted;
    const TOVBitmap* rgb = &source;
    if (sf != ov24RGB) {
        converted.SetLocation(ovMemory);
        converted.Assign(source);
        if (!converted.SetPixelFormat(ov24RGB)) return;
        rgb = &converted;
    }
    // Projection makes its own 1-bit dest from the 24-bit pixels.
    if (projection) return resample::Project(*rgb, dest, filter == rfProjectBW);
    if (dest.PixelFormat() != ov24RGB && !dest.SetPixelFormat(ov24RGB)) return;
    if (filter == rfFastLinear) return resample::FastLinear(*rgb, dest, 3, false, options);
    resample::Separable(*rgb, dest, filter, 3, false, options);
}

void Stretch(const TOVBitmap& source, TOVBitmap& dest) {
    const int dw = dest.Width(), dh = dest.Height(), sw = source.Width(), sh = source.Height();
    if (source.IsEmpty() || dw <= 0 || dh <= 0) return;
    if (dest.PixelFormat() != source.PixelFormat() && !dest.Allocate(dw, dh, source.PixelFormat())) return;
    dest.Palette() = source.Palette();
    const int bits = source.BitCount();
    std::vector<int> columns(static_cast<size_t>(dw));
    // Integer mapping x * sw / dw: sw 3, dw 5 gives source columns 0, 0, 1, 1, 2; rows map the
    // same way.
    for (int x = 0; x < dw; ++x) columns[size_t(x)] = int(int64_t(x) * sw / dw);
    for (int y = 0; y < dh; ++y) {
        const uint8_t* s = source.ScanLine(int(int64_t(y) * sh / dh));
        uint8_t* d = dest.ScanLine(y);
        // 1-bit rows are only ORed into, so each is cleared first; bits run from the most
        // significant down.
        if (bits == 1) {
            std::memset(d, 0, size_t((dw + 7) / 8));
            for (int x = 0; x < dw; ++x) {
                const int sx = columns[size_t(x)];
                if (s[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        } else {
            const int bytes = bits / 8;
            for (int x = 0; x < dw; ++x)
                std::memcpy(d + int64_t(x) * bytes, s + int64_t(columns[size_t(x)]) * bytes, size_t(bytes));
        }
    }
    dest.Changed();
}

void resample::Project(const TOVBitmap& source, TOVBitmap& dest, bool blackWins) {
    const int dw = dest.Width(), dh = dest.Height(), sw = source.Width(), sh = source.Height();
    // dest keeps its size but becomes ov1g; a failed allocation leaves without drawing.
    if (!dest.Allocate(dw, dh, ov1g)) return;
    // Block of destination index i: from the previous mapped index to its own; the last block
    // runs to the edge so that lines in the last source columns and rows are not lost.
    auto blocks = [](int d, int s) {
        std::vector<std::pair<int, int>> out(static_cast<size_t>(d));
        for (int i = 0; i < d; ++i) {
            // Blocks run from the previous index's mapping to this one's and overlap; with d = 2
            // and s = 6 they are {0, 0} and {0, 5}.
            const int own = int(int64_t(i) * s / d);
            const int previous = i == 0 ? 0 : int(int64_t(i - 1) * s / d);
            out[size_t(i)] = {i == 0 ? 0 : previous, i == d - 1 ? s - 1 : own};
        }
        return out;
    };
    const auto columns = blocks(dw, sw), rows = blocks(dh, sh);
    for (int y = 0; y < dh; ++y) {
        uint8_t* d = dest.ScanLine(y);
        // A row starts with every bit set when blackWins and cleared otherwise; a hit flips the
        // pixel's bit.
        std::memset(d, blackWins ? 0xFF : 0, size_t((dw + 7) / 8));
        for (int x = 0; x < dw; ++x) {
            bool hit = false;
            for (int sy = rows[size_t(y)].first; sy <= rows[size_t(y)].second && !hit; ++sy) {
                const uint8_t* s = source.ScanLine(sy);
                for (int sx = columns[size_t(x)].first; sx <= columns[size_t(x)].second && !hit; ++sx) {
                    const uint8_t* p = s + 3 * sx;
                    // Only pixels with all three bytes below 128 count when blackWins, all above
                    // 128 otherwise; a byte of exactly 128 counts for neither.
                    hit = blackWins ? (p[0] < 128 && p[1] < 128 && p[2] < 128) : (p[0] > 128 && p[1] > 128 && p[2] > 128);
                }
            }
            if (hit) {
                if (blackWins) d[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
                else d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
    }
    dest.Changed();
}
