/*
 * Builds a chain of half-size ov24RGB copies of a large picture, with ov8g alpha when the
 * picture's alpha has its size. Level 1 is read from the picture 64 rows at a time through
 * CopyRectAsRgb, so any pixel format works. Each later level halves the one before in memory,
 * until a level has at most 256 × 256 pixels. stopped is polled before each band and each level,
 * and a stop yields null. LevelFor then maps a zoom to the level to paint from.
 */
#include "view/display_levels.h"

#include <algorithm>
#include <cstring>

namespace {

// Levels stop once one is this small: below it a paint reads few pixels anyway.
constexpr int64_t kSmallestLevelPixels = 256 * 256;
// Rows converted at a time while the first level is made (even: pairs never straddle bands).
constexpr int kBandRows = 64;

// Row a and row b (ov24RGB, width pixels) averaged 2 x 2 into out (half the width, rounded up).
void HalveRgbRows(const uint8_t* a, const uint8_t* b, int width, uint8_t* out) {
    // For an odd width, the last output pixel averages the last column with itself: width 5 gives
    // 3 pixels, and the third reads column 4 twice.
    const int half = (width + 1) / 2;
    for (int x = 0; x < half; ++x) {
        // Adding 2 before the shift rounds to nearest. 10 + 11 + 11 + 11 = 43 gives 45 >> 2 = 11
        // rather than 10.
        const int x0 = 2 * x, x1 = std::min(2 * x + 1, width - 1);
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = uint8_t((a[3 * x0 + c] + a[3 * x1 + c] + b[3 * x0 + c] + b[3 * x1 + c] + 2) >> 2);
    }
}

void HalveGrayRows(const uint8_t* a, const uint8_t* b, int width, uint8_t* out) {
    const int half = (width + 1) / 2;
    for (int x = 0; x < half; ++x) {
        const int x0 = 2 * x, x1 = std::min(2 * x + 1, width - 1);
        out[x] = uint8_t((a[x0] + a[x1] + b[x0] + b[x1] + 2) >> 2);
    }
}

// Rows 2y and 2y + 1 of colour (and alpha) into row y of the next level.
void HalveInto(const TOVBitmap& colour, const TOVBitmap* alpha, int firstRow, int y, TOVBitmap& nextColour,
               TOVBitmap* nextAlpha) {
    const int rows = colour.Height();
    // Rows are band-relative, counted from firstRow, and are clamped to the band's last row. For a
    // picture of odd height the final output row therefore repeats its one source row.
    const int r0 = std::min(2 * y - firstRow, rows - 1), r1 = std::min(2 * y + 1 - firstRow, rows - 1);
    HalveRgbRows(colour.ScanLine(r0), colour.ScanLine(r1), colour.Width(), nextColour.ScanLine(y));
    // Alpha is halved only when both the source and the target alpha exist.
    if (alpha && nextAlpha) HalveGrayRows(alpha->ScanLine(r0), alpha->ScanLine(r1), alpha->Width(), nextAlpha->ScanLine(y));
}

bool AllocateInMemory(TOVBitmap& bitmap, int width, int height, TOVPixelFormat format) {
    // The location is set before Allocate, so the copy is made in memory.
    bitmap.SetLocation(ovMemory);
    return bitmap.Allocate(width, height, format);
}

}  // namespace

bool CopyRectAsRgb(const TOVBitmap& picture, int x, int y, int width, int height, TOVBitmap& out, TOVBitmap* outAlpha) {
    const TOVPixelFormat format = picture.PixelFormat();
    // The rectangle must lie wholly inside the picture and be non-empty; otherwise nothing is
    // allocated.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > picture.Width() || y + height > picture.Height())
        return false;
    // The rows are copied in the picture's own format and converted to ov24RGB in one step
    // afterwards.
    if (!AllocateInMemory(out, width, height, format)) return false;
    const int bits = kPixelFormatBits[format];
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = picture.ScanLine(y + row);
        uint8_t* to = out.ScanLine(row);
        if (bits % 8 == 0) {
            const size_t bytes = size_t(bits / 8);
            // For whole-byte formats, the row is copied starting x pixels in.
            std::memcpy(to, from + size_t(x) * bytes, size_t(width) * bytes);
        } else {  // ov1g: leftmost pixel in the high bit
            std::memset(to, 0, size_t((width + 7) / 8));
            for (int i = 0; i < width; ++i)
                if (from[(x + i) >> 3] & (0x80 >> ((x + i) & 7))) to[i >> 3] |= uint8_t(0x80 >> (i & 7));
        }
    }
    if (format == ov8p) {
        // A paletted copy takes the picture's palette, so the conversion below maps its indices to
        // colours.
        out.Palette() = picture.Palette();
        out.SetPaletteUsed(picture.PaletteUsed());
    }
    if (format != ov24RGB && !out.SetPixelFormat(ov24RGB)) return false;
    const TOVBitmap* alpha = picture.ExistingAlphaChannel();
    // An alpha channel of a different size from the picture is ignored.
    if (outAlpha && alpha && alpha->Width() == picture.Width() && alpha->Height() == picture.Height()) {
        if (!AllocateInMemory(*outAlpha, width, height, ov8g)) return false;
        for (int row = 0; row < height; ++row)
            std::memcpy(outAlpha->ScanLine(row), alpha->ScanLine(y + row) + x, size_t(width));
    }
    return true;
}

std::shared_ptr<const TOVDisplayLevels> TOVDisplayLevels::Build(const TOVBitmap& picture,
                                                                const std::function<bool()>& stopped) {
    const int width = picture.Width(), height = picture.Height();
    // At exactly kMinimumPixels (for example 2048 × 1024) there are no levels; the picture must be
    // larger.
    if (int64_t(width) * height <= kMinimumPixels) return nullptr;
    const TOVBitmap* pictureAlpha = picture.ExistingAlphaChannel();
    const bool withAlpha = pictureAlpha && pictureAlpha->Width() == width && pictureAlpha->Height() == height;
    auto result = std::make_shared<TOVDisplayLevels>();
    result->sourceWidth_ = width, result->sourceHeight_ = height;

    // Level 1 from the picture itself, a band of rows at a time in ov24RGB, whatever its format.
    auto firstLevel = std::make_unique<TLevel>();
    TLevel& first = *firstLevel;
    // Halved sizes round up: 2001 × 999 gives 1001 × 500.
    const int w1 = (width + 1) / 2, h1 = (height + 1) / 2;
    if (!AllocateInMemory(first.Colour, w1, h1, ov24RGB)) return nullptr;
    if (withAlpha) {
        first.Alpha = std::make_unique<TOVBitmap>();
        if (!AllocateInMemory(*first.Alpha, w1, h1, ov8g)) return nullptr;
    }
    for (int top = 0; top < height; top += kBandRows) {
        if (stopped && stopped()) return nullptr;
        const int rows = std::min(kBandRows, height - top);
        TOVBitmap band, bandAlpha;
        if (!CopyRectAsRgb(picture, 0, top, width, rows, band, withAlpha ? &bandAlpha : nullptr)) return nullptr;
        // Band rows pair into level rows. A last band of 1 row at top = 128, with height 129,
        // writes level row 64 from band row 0 twice.
        for (int y = top / 2; y < std::min(h1, (top + rows + 1) / 2); ++y)
            HalveInto(band, withAlpha ? &bandAlpha : nullptr, top, y, first.Colour, first.Alpha.get());
    }
    result->levels_.push_back(std::move(firstLevel));

    // Each further level from the one before.
    while (int64_t(result->levels_.back()->Colour.Width()) * result->levels_.back()->Colour.Height() > kSmallestLevelPixels) {
        if (stopped && stopped()) return nullptr;
        const TLevel& from = *result->levels_.back();
        auto nextLevel = std::make_unique<TLevel>();
        TLevel& next = *nextLevel;
        const int w = (from.Colour.Width() + 1) / 2, h = (from.Colour.Height() + 1) / 2;
        // Running out of memory after level 1 keeps the levels made so far, whereas a failure on
        // level 1 returns null.
        if (!AllocateInMemory(next.Colour, w, h, ov24RGB)) break;
        if (from.Alpha) {
            next.Alpha = std::make_unique<TOVBitmap>();
            if (!AllocateInMemory(*next.Alpha, w, h, ov8g)) break;
        }
        // A whole level is one bitmap, so rows are addressed from 0.
        for (int y = 0; y < h; ++y) HalveInto(from.Colour, from.Alpha.get(), 0, y, next.Colour, next.Alpha.get());
        result->levels_.push_back(std::move(nextLevel));
    }
    return result;
}

int TOVDisplayLevels::LevelFor(double zoomX, double zoomY) const {
    const double scale = std::max(zoomX, zoomY) / 100;
    int level = 0;
    while (level < Count() && scale * double(int64_t(1) << (level + 1)) <= 1.0 + 1e-9) ++level;
    return level;
}
