// The fast linear method: averaging when reducing, linear interpolation when enlarging, with no
// contributor lists. The default for thumbnails and zooming.
#include <algorithm>
#include <cstring>

#include "image/resample_internal.h"

namespace resample {
namespace {

struct TColumn {
    int x0, x1;
    double fraction;
};

struct TRow {
    int y0, y1;
    double fraction;
};

// The part of the destination to make: all of it, or the options' rectangle within it.
TOVRect TargetRect(int dw, int dh, const TResampleOptions& options) {
    TOVRect rect{0, 0, dw, dh};
    if (options.DestRect) {
        rect.Left = std::clamp(options.DestRect->Left, 0, dw);
        rect.Right = std::clamp(options.DestRect->Right, rect.Left, dw);
        rect.Top = std::clamp(options.DestRect->Top, 0, dh);
        rect.Bottom = std::clamp(options.DestRect->Bottom, rect.Top, dh);
    }
    return rect;
}

// For each destination column, the source columns it averages (or interpolates between).
std::vector<TColumn> Columns(const TOVRect& rect, int sw, int dw, double scaleX) {
    std::vector<TColumn> columns(static_cast<size_t>(rect.Right - rect.Left));
    for (int i = rect.Left; i < rect.Right; ++i) {
        const double sx = i / scaleX;
        const int x0 = std::min(int(Round(sx)), sw - 1);
        int x1 = int(Round(std::min(i + 1, dw - 1) / scaleX + 1e-10));
        x1 = std::clamp(x1, x0, sw - 1);
        columns[size_t(i - rect.Left)] = TColumn{x0, x1, sx - x0};
    }
    return columns;
}

// For each destination row, the source rows it averages (or interpolates between); first and
// last: the source rows any of them reads.
std::vector<TRow> Rows(const TOVRect& rect, int sh, int dh, double scaleY, int& firstRow, int& lastRow) {
    std::vector<TRow> rows;
    firstRow = sh, lastRow = 0;
    for (int j = rect.Top; j < rect.Bottom; ++j) {
        TRow row;
        if (scaleY > 1) {
            const double sy = j / scaleY;
            row.y0 = std::min(int(sy), sh - 1);
            row.fraction = sy - row.y0;
            row.y1 = std::min(row.y0 + 1, sh - 1);
        } else {
            row.y0 = std::min(int(Round(j / scaleY)), sh - 1);
            row.y1 = std::clamp(int(Round(std::min(j + 1, dh - 1) / scaleY)), row.y0, sh - 1);
            row.fraction = 0;
        }
        firstRow = std::min(firstRow, row.y0);
        lastRow = std::max(lastRow, row.y1);
        rows.push_back(row);
    }
    return rows;
}

// One source row made to the destination's width, into out.
template <typename T, int C>
void ScaleRow(const T* s, int32_t* out, const std::vector<TColumn>& columns, int sw, bool enlargeX) {
    for (const TColumn& col : columns) {
        if (enlargeX) {
            const T* p0 = s + col.x0 * C;
            const T* p1 = s + std::min(col.x0 + 1, sw - 1) * C;
            for (int c = 0; c < C; ++c) out[c] = int32_t(Round((p1[c] - p0[c]) * col.fraction + p0[c]));
        } else {
            int32_t sum[C] = {};
            for (const T* p = s + col.x0 * C; p <= s + col.x1 * C; p += C)
                for (int c = 0; c < C; ++c) sum[c] += p[c];
            const int32_t count = col.x1 - col.x0 + 1;
            for (int c = 0; c < C; ++c) out[c] = sum[c] / count;
        }
        out += C;
    }
}

// One destination row from the scaled source rows it reads (current: its first).
template <typename T>
void MakeRow(T* d, const int32_t* current, const int32_t* next, const TRow& row, size_t stride, bool enlargeY,
             std::vector<int64_t>& sums) {
    constexpr int kMax = sizeof(T) == 1 ? 255 : 65535;
    if (enlargeY) {
        for (size_t i = 0; i < stride; ++i)
            d[i] = T(std::clamp(int(Round((next[i] - current[i]) * row.fraction + current[i])), 0, kMax));
        return;
    }
    const int32_t count = row.y1 - row.y0 + 1;
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = 0; y < count; ++y) {
        const int32_t* line = current + size_t(y) * stride;
        for (size_t i = 0; i < stride; ++i) sums[i] += line[i];
    }
    for (size_t i = 0; i < stride; ++i) d[i] = T(std::clamp<int64_t>(sums[i] / count, 0, kMax));
}

// First across: every source row read is made to the destination's width (in bands, on the
// pool); then down: each destination row from those.
template <typename T, int C>
void Run(const TOVBitmap& source, TOVBitmap& dest, const TResampleOptions& options) {
    const int sw = source.Width(), sh = source.Height(), dw = dest.Width(), dh = dest.Height();
    const double scaleX = double(dw) / sw, scaleY = double(dh) / sh;
    const TOVRect rect = TargetRect(dw, dh, options);
    const int width = rect.Right - rect.Left;
    if (width <= 0 || rect.Bottom <= rect.Top) return;
    const std::vector<TColumn> columns = Columns(rect, sw, dw, scaleX);
    int firstRow = 0, lastRow = 0;
    const std::vector<TRow> rows = Rows(rect, sh, dh, scaleY, firstRow, lastRow);

    const int needed = lastRow - firstRow + 1;
    const size_t stride = size_t(width) * C;
    std::vector<int32_t> buffer(size_t(needed) * stride);
    TProgress progress(options.OnProgress);
    const double total = dh + sh + 0.5;
    std::atomic<int> done{0};
    const bool enlargeX = scaleX > 1;
    RunInBands(source, needed, [&](int first, int last, bool single) {
        for (int r = first; r < last; ++r) {
            if (Aborted(options)) return;
            ScaleRow<T, C>(reinterpret_cast<const T*>(source.ScanLine(firstRow + r)), &buffer[size_t(r) * stride], columns, sw,
                           enlargeX);
            const int n = ++done;
            if (single) progress.Report(int(n * 100 / total));
        }
    });
    if (Aborted(options)) return;

    int n = sh;
    std::vector<int64_t> sums(stride);
    for (size_t k = 0; k < rows.size(); ++k) {
        if (Aborted(options)) return;
        const TRow& row = rows[k];
        T* d = reinterpret_cast<T*>(dest.ScanLine(rect.Top + int(k))) + size_t(rect.Left) * C;
        MakeRow<T>(d, &buffer[size_t(row.y0 - firstRow) * stride], &buffer[size_t(row.y1 - firstRow) * stride], row, stride,
                   scaleY > 1, sums);
        progress.Report(int(++n * 100 / total));
    }
    dest.Changed();
}

}  // namespace

void FastLinear(const TOVBitmap& source, TOVBitmap& dest, int channels, bool wide, const TResampleOptions& options) {
    if (source.Width() == dest.Width() && source.Height() == dest.Height() && !options.DestRect) {
        dest.Assign(source);
        return;
    }
    if (wide) return Run<uint16_t, 1>(source, dest, options);
    if (channels == 1) return Run<uint8_t, 1>(source, dest, options);
    Run<uint8_t, 3>(source, dest, options);
}

}  // namespace resample
