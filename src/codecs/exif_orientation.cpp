/*
 * Turns or mirrors a bitmap by an Exif orientation from 2 to 8 into a new bitmap, then does the
 * same to its alpha channel. The original is replaced only when both succeed. For each target
 * pixel, StoredPixel gives the source pixel to copy. Formats with whole-byte pixels copy bytes,
 * and ov1g moves single bits.
 */
#include "codecs/exif_orientation.h"

#include <cstring>

#include "image/ov_bitmap.h"

namespace {

// Where the pixel shown at (x, y) of the upright image is stored in the file's image of size
// w x h. Values 5 and 7 are the transposing ones: the file's rows become columns.
struct SourcePoint {
    int x, y;
};
// Example for 6 with w = 4 and h = 3: the target is 3 x 4, and target (0, 0) takes source (0, 2),
// so the stored bottom-left pixel becomes the top-left.
SourcePoint StoredPixel(int orientation, int x, int y, int w, int h) {
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

bool TurnPixels(const TOVBitmap& source, TOVBitmap& target, int orientation) {
    const int w = source.Width(), h = source.Height();
    // Every value from 5 to 8 swaps the target's width and height.
    const bool transposed = orientation >= 5;
    const int tw = transposed ? h : w, th = transposed ? w : h;
    if (!target.Allocate(tw, th, source.PixelFormat())) return false;
    target.Palette() = source.Palette();
    target.SetPaletteUsed(source.PaletteUsed());
    // Packed 1-bit rows are cleared first, then only the set bits are written, the most
    // significant bit being the leftmost pixel.
    if (source.PixelFormat() == ov1g) {
        for (int y = 0; y < th; ++y) {
            uint8_t* out = target.ScanLine(y);
            std::memset(out, 0, size_t(target.RowLen()));
            for (int x = 0; x < tw; ++x) {
                const SourcePoint s = StoredPixel(orientation, x, y, w, h);
                if (source.ScanLine(s.y)[s.x >> 3] & (0x80 >> (s.x & 7))) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
        return true;
    }
    const int bpp = source.BitCount() / 8;
    for (int y = 0; y < th; ++y) {
        uint8_t* out = target.ScanLine(y);
        for (int x = 0; x < tw; ++x) {
            const SourcePoint s = StoredPixel(orientation, x, y, w, h);
            std::memcpy(out + size_t(x) * bpp, source.ScanLine(s.y) + size_t(s.x) * bpp, size_t(bpp));
        }
    }
    return true;
}

}  // namespace

bool ApplyExifOrientation(TOVBitmap& bitmap, int orientation) {
    // Value 1 (upright), values outside 1 to 8 and an empty bitmap all succeed with nothing
    // changed.
    if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return true;
    // Formats with pixels smaller than a byte, other than ov1g, cannot be turned; the bitmap is
    // left as it was.
    if (bitmap.BitCount() % 8 != 0 && bitmap.PixelFormat() != ov1g) return false;
    TOVBitmap turned;
    if (!TurnPixels(bitmap, turned, orientation)) return false;
    std::unique_ptr<TOVBitmap> alpha;
    if (bitmap.HasAlphaChannel()) {
        alpha = std::make_unique<TOVBitmap>();
        if (!TurnPixels(*bitmap.AlphaChannel(), *alpha, orientation)) return false;
    }
    bitmap.Assign(turned);
    bitmap.SetAlphaChannel(std::move(alpha));
    return true;
}
