/*
 * Works out how far a picture may be shrunk for an asked box and shrinks it row by row. Start
 * sizes the output and the sum buffer; AddRow adds each source row's blocks of factor columns into
 * per-column sums; FlushBand turns the sums into averaged output pixels whenever a row falls in a
 * new band of factor rows. Finish flushes the last band, so it must follow the last AddRow.
 */
#include "codecs/row_reducer.h"

#include <algorithm>

#include "image/io_params.h"
#include "image/ov_bitmap.h"

TAskedBox AskedBox(const TIOParams& params) {
    // A desired size with either side below 1 counts as no box.
    if (!params.DesiredSizeSet || params.DesiredWidth < 1 || params.DesiredHeight < 1) return {};
    return {params.DesiredWidth, params.DesiredHeight};
}

int ReductionFactor(int width, int height, TAskedBox box) {
    const int boxWidth = box.Width, boxHeight = box.Height;
    if (boxWidth < 1 || boxHeight < 1 || width < 1 || height < 1) return 1;
    // The fitted picture is limited by its larger ratio; the reduction keeps twice that size,
    // so the final resample still has pixels to average.
    const double ratio = std::max(double(width) / boxWidth, double(height) / boxHeight);
    // Example: 8000 x 6000 into 400 x 300 gives ratio 20 and factor 10, an 800 x 600 reduction,
    // twice the box.
    const int factor = int(ratio / 2);
    // Sums of factor x factor samples stay within 32 bits.
    return std::clamp(factor, 1, std::clamp(std::min(width, height), 1, 4000));
}

bool TRowReducer::Start(TOVBitmap& bitmap, int width, int height, int factor, bool withAlpha) {
    bitmap_ = &bitmap;
    width_ = width, height_ = height, factor_ = std::max(1, factor);
    outWidth_ = ReducedSide(width, factor_);
    band_ = -1, rowsInBand_ = 0;
    // Each output side rounds up: 1001 columns at factor 10 give 101, the last averaging one
    // column.
    if (!bitmap.Allocate(outWidth_, ReducedSide(height, factor_), ov24RGB)) return false;
    alpha_ = nullptr;
    if (withAlpha) {
        alpha_ = bitmap.AlphaChannel();
        if (!alpha_ || alpha_->IsEmpty()) return false;
    }
    sums_.assign(size_t(outWidth_) * 4, 0);
    return true;
}

void TRowReducer::AddRow(int y, const uint8_t* bgr, const uint8_t* alpha) {
    if (!bitmap_ || y < 0 || y >= height_) return;
    // Entering another band writes out the previous one, so rows coming bottom up or with gaps
    // still close each band.
    if (y / factor_ != band_) {
        FlushBand();
        band_ = y / factor_;
    }
    uint32_t* sum = sums_.data();
    for (int x = 0, column = 0; column < outWidth_; ++column, sum += 4) {
        const int end = std::min(width_, x + factor_);
        uint32_t b = 0, g = 0, r = 0, a = 0;
        for (; x < end; ++x) {
            b += bgr[3 * x], g += bgr[3 * x + 1], r += bgr[3 * x + 2];
            a += alpha ? alpha[x] : 255;
        }
        sum[0] += b, sum[1] += g, sum[2] += r, sum[3] += a;
    }
    ++rowsInBand_;
}

void TRowReducer::FlushBand() {
    if (rowsInBand_ == 0 || band_ < 0 || band_ >= bitmap_->Height()) return;
    uint8_t* out = bitmap_->ScanLine(band_);
    uint8_t* outAlpha = alpha_ ? alpha_->ScanLine(band_) : nullptr;
    const uint32_t* sum = sums_.data();
    for (int column = 0; column < outWidth_; ++column, sum += 4) {
        const int columns = std::min(width_, (column + 1) * factor_) - column * factor_;
        // The last column may hold fewer source columns, so count uses the actual number; adding
        // half rounds to the nearest value.
        const uint32_t count = uint32_t(columns) * uint32_t(rowsInBand_), half = count / 2;
        out[3 * column] = uint8_t((sum[0] + half) / count);
        out[3 * column + 1] = uint8_t((sum[1] + half) / count);
        out[3 * column + 2] = uint8_t((sum[2] + half) / count);
        if (outAlpha) outAlpha[column] = uint8_t((sum[3] + half) / count);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsInBand_ = 0;
}

void TRowReducer::Finish() {
    if (bitmap_) FlushBand();
}
