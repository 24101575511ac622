// The bitmap's filling, its change of dimensions and its conversions between pixel formats.
#include "image/ov_bitmap.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "core/global_settings.h"
#include "image/pixel_conversion.h"
#include "platform/exceptions.h"

namespace {

// Bytes of a row that carry pixels (without the alignment padding).
int64_t PixelBytes(int width, int bitCount) { return (int64_t(width) * bitCount + 7) / 8; }

// For each pixel format, the formats it becomes when it is not allowed, the nearest first.
const std::array<std::vector<TOVPixelFormat>, kPixelFormatCount> kFallbacks = {{
    {},
    {ov8g, ov16g, ov32f, ov24RGB},
    {ov24RGB, ovCMYK, ovRGB48, ovCIELab},
    {ov16g, ov32f, ov24RGB, ovCMYK, ovRGB48},
    {ov32f, ov8g, ovRGB48, ov24RGB, ovCMYK},
    {ovCMYK, ovCIELab, ovRGB48, ov8p, ov16g, ov8g},
    {ov16g, ov8g, ov24RGB, ovRGB48, ovCIELab},
    {ov24RGB, ovRGB48, ovCIELab, ov8g},
    {ov24RGB, ovCMYK, ovCIELab, ov16g},
    {ov24RGB, ovCMYK, ovRGB48, ov8g},
    {ov24RGB, ovCMYK, ovRGB48, ov8g},
}};

}  // namespace

// --- filling, dimensions and pixel formats ---

// The pixels' store (file, memory, segments or wrapped QImage) traded with another bitmap's.
void TOVBitmap::SwapStore(TOVBitmap& other) {
    // Location, size, format and palette are not traded; callers set them around the swap.
    std::swap(other.fileBuffer_, fileBuffer_);
    std::swap(other.fileRows_, fileRows_);
    std::swap(other.memory_, memory_);
    std::swap(other.rawMemory_, rawMemory_);
    std::swap(other.segments_, segments_);
    std::swap(other.rowsPerSegment_, rowsPerSegment_);
    std::swap(other.memoryNotOwned_, memoryNotOwned_);
    std::swap(other.ownedImage_, ownedImage_);
    std::swap(other.image_, image_);
    std::swap(other.imageNotOwned_, imageNotOwned_);
}

// Any other fillAlpha below 255 gives an alpha channel filled with it, clamped up to 0.
bool TOVBitmap::Allocate(int width, int height, TColor fillColor, int fillAlpha) {
    if (!Allocate(width, height, ov24RGB)) return false;
    // The TColor value goes through Fill's colour branch, since the store is ov24RGB.
    Fill(double(fillColor));
    if (fillColor == kTransparentColor) {
        if (TOVBitmap* a = AlphaChannel()) a->Fill(0);
    } else if (fillAlpha <= 254) {
        if (TOVBitmap* a = AlphaChannel()) a->Fill(std::max(0, fillAlpha));
    }
    return true;
}

// Builds one pixel of the bitmap's format from value, then repeats it over each row's pixel bytes.
void TOVBitmap::Fill(double value) {
    if (IsEmpty()) return;
    const TOVPixelFormat format = PixelFormat();
    const int bytesPerPixel = std::max(1, BitCount() / 8);
    std::vector<uint8_t> pixel(size_t(bytesPerPixel), 0);
    switch (format) {
    // Any non-zero value sets every bit, which is white in ov1g.
    case ov1g: pixel[0] = value != 0 ? 0xFF : 0; break;
    case ov8p:
    // For ov8p the value is a palette index.
    case ov8g: pixel[0] = uint8_t(std::clamp(value, 0.0, 255.0)); break;
    case ov16g: {
        const uint16_t v = uint16_t(std::clamp(value, 0.0, 65535.0));
        pixel[0] = uint8_t(v), pixel[1] = uint8_t(v >> 8);
        break;
    }
    case ov32f: {
        const float f = float(value);
        std::memcpy(pixel.data(), &f, 4);
        break;
    }
    // value is read as a TColor, 0x00BBGGRR, and converted as one ov24RGB pixel into the target
    // format.
    default: {
        const TRGB rgb = ColorToRGB(TColor(uint32_t(int64_t(value))));
        const uint8_t bgr[3] = {rgb.b, rgb.g, rgb.r};
        TPixelConversion c;
        c.From = ov24RGB;
        c.To = format;
        std::vector<uint8_t> scratch;
        ConvertPixelRow(c, bgr, pixel.data(), 1, scratch);
    }
    }
    // ov1g covers whole bytes: width 10 gives 2 bytes.
    const int64_t bytes = format == ov1g ? PixelBytes(Width(), 1) : int64_t(Width()) * bytesPerPixel;
    for (int y = 0; y < Height(); ++y) {
        uint8_t* row = ScanLine(y);
        if (!row) continue;
        if (bytesPerPixel == 1) {
            std::memset(row, pixel[0], size_t(bytes));
        } else {
            for (int64_t x = 0; x < bytes; x += bytesPerPixel) std::memcpy(row + x, pixel.data(), size_t(bytesPerPixel));
        }
    }
    // full_ is true only when every byte of the pixel is 255.
    full_ = std::all_of(pixel.begin(), pixel.end(), [](uint8_t b) { return b == 255; });
    Changed();
}

// Checks only pixel bytes, not padding; rows ScanLine cannot give are skipped. The result is also
// stored in full_.
bool TOVBitmap::IsAllWhite() {
    const int64_t bytes = PixelBytes(Width(), BitCount());
    bool white = true;
    for (int y = 0; y < Height() && white; ++y) {
        const uint8_t* row = ScanLine(y);
        if (!row) continue;
        for (int64_t x = 0; x < bytes; ++x)
            if (row[x] != 255) {
                white = false;
                break;
            }
    }
    full_ = white;
    return white;
}

// Gray conversion uses the weights from the settings; the source's display range goes to the
// converter.
void TOVBitmap::ConvertFrom(const TOVBitmap& source, TOVPixelFormat target) {
    TPixelConversion c;
    c.From = source.PixelFormat();
    c.To = target;
    c.SourcePalette = &source.palette_;
    c.RedWeight = GlobalSettings().RedToGrayCoef();
    c.GreenWeight = GlobalSettings().GreenToGrayCoef();
    c.BlueWeight = GlobalSettings().BlueToGrayCoef();
    c.RangeLow = source.rangeLow_;
    c.RangeHigh = source.rangeHigh_;
    std::vector<uint8_t> scratch, bgr;
    // An ov8p target first builds a palette from every source row converted to BGR, then maps
    // pixels into it.
    if (target == ov8p) {
        TPaletteBuilder builder;
        TPixelConversion toBgr = c;
        toBgr.To = ov24RGB;
        bgr.resize(size_t(source.Width()) * 3);
        for (int y = 0; y < source.Height(); ++y) {
            ConvertPixelRow(toBgr, source.ScanLine(y), bgr.data(), source.Width(), scratch);
            builder.AddRow(bgr.data(), source.Width());
        }
        palette_ = builder.Palette();
        c.TargetPalette = &palette_;
    }
    // Converts as many rows as this bitmap has, so the source must be at least as large;
    // SetPixelFormat keeps both the same size.
    for (int y = 0; y < Height(); ++y) ConvertPixelRow(c, source.ScanLine(y), ScanLine(y), Width(), scratch);
}

// The alpha channel is resized first. A wrapped QImage is cropped or extended in place; otherwise
// the store moves into a local bitmap that frees it at return.
void TOVBitmap::ChangeDimensions(int width, int height) {
    if (width == Width() && height == Height()) return;
    if (alpha_) alpha_->ChangeDimensions(width, height);
    if (location_ == ovTBitmap && image_) {
        *image_ = image_->copy(0, 0, width, height);
        ReadWrappedQImage();
        Changed();
        return;
    }
    TOVBitmap old;
    old.location_ = location_;
    // The file buffer moves too, so the FreeImage inside Allocate cannot delete the old file
    // before its rows are copied.
    std::swap(old.fileBuffer_, fileBuffer_);
    std::swap(old.fileRows_, fileRows_);
    std::swap(old.memory_, memory_);
    std::swap(old.rawMemory_, rawMemory_);
    std::swap(old.segments_, segments_);
    std::swap(old.rowsPerSegment_, rowsPerSegment_);
    std::swap(old.memoryNotOwned_, memoryNotOwned_);
    old.width_ = width_, old.height_ = height_, old.pixelFormat_ = pixelFormat_;
    old.bitCount_ = bitCount_, old.channelCount_ = channelCount_, old.rowLen_ = rowLen_, old.origin_ = origin_;
    fileBuffer_ = std::make_unique<TOVFileBuffer>();
    // Allocate's FreeImage(true) clears palette and alpha, so both are saved and put back.
    std::vector<TRGB> palette = palette_;
    auto alpha = std::move(alpha_);
    const TOVPixelFormat format = pixelFormat_;
    reallocPending_ = true;
    const bool ok = Allocate(width, height, format);
    alpha_ = std::move(alpha);
    if (!ok) return;
    palette_ = palette;
    // Only the overlap of the old and new sizes is copied.
    CopyRowsFrom(old);
}

void TOVBitmap::SetWidth(int value) { ChangeDimensions(value, Height()); }
void TOVBitmap::SetHeight(int value) { ChangeDimensions(Width(), value); }

// True when nothing changes. False for an empty bitmap, an invalid target, a failed store, or a
// QImage location with an unmapped format.
bool TOVBitmap::SetPixelFormat(TOVPixelFormat value) {
    const TOVPixelFormat current = PixelFormat();
    if (value == current) return true;
    if (IsEmpty() || value == ovNull || value >= kPixelFormatCount) return false;
    if (location_ == ovTBitmap && !(value == ov1g || value == ov8p || value == ov8g || value == ov16g ||
                                    value == ov24RGB || value == ov32RGB))
        return false;
    // old takes the store through SwapStore, so the source pixels are moved rather than copied
    // during conversion.
    auto old = std::make_unique<TOVBitmap>();
    old->location_ = ovMemory;
    old->SetMemoryThreshold(memoryThreshold_);
    old->origin_ = origin_;
    // Move the store out rather than copy it.
    SwapStore(*old);
    old->location_ = location_;
    old->width_ = width_, old->height_ = height_, old->pixelFormat_ = pixelFormat_;
    old->bitCount_ = bitCount_, old->channelCount_ = channelCount_, old->rowLen_ = rowLen_;
    old->palette_ = palette_;
    old->rangeLow_ = rangeLow_, old->rangeHigh_ = rangeHigh_;
    fileBuffer_ = std::make_unique<TOVFileBuffer>();
    // The wrapped QImage keeps its pointer and is reallocated in the new format. old gets a deep
    // copy of the old pixels to read from.
    if (location_ == ovTBitmap && old->imageNotOwned_) {
        // A wrapped QImage stays wrapped: it is rewritten in the new format.
        image_ = old->image_;
        imageNotOwned_ = true;
        old->ownedImage_ = std::make_unique<QImage>(old->image_->copy());
        old->image_ = old->ownedImage_.get();
        old->imageNotOwned_ = false;
    }
    auto alpha = std::move(alpha_);
    reallocPending_ = true;
    const int w = width_, h = height_;
    // Together with reallocPending_, this makes Allocate rebuild whatever the cached size says.
    width_ = height_ = 0;
    // The new store is gone, so the old one, its size and its palette are restored.
    if (!Allocate(w, h, value)) {
        // Put the old store back: the image is unchanged.
        alpha_ = std::move(alpha);
        SwapStore(*old);
        location_ = old->location_;
        width_ = old->width_, height_ = old->height_, pixelFormat_ = old->pixelFormat_;
        bitCount_ = old->bitCount_, channelCount_ = old->channelCount_, rowLen_ = old->rowLen_;
        palette_ = old->palette_;
        return false;
    }
    alpha_ = std::move(alpha);
    ConvertFrom(*old, PixelFormat());
    // A gray source's display range is used by that conversion only, then cleared.
    if (current == ov8g || current == ov16g) rangeLow_ = rangeHigh_ = 0;
    if (value != ov8p) palette_.clear();
    Changed();
    return true;
}

// allowed has bit 1 << format set per format. With ov8g and ov24RGB allowed (8 | 32 = 40), ovCMYK
// takes its first fallback, ov24RGB. With no fallback allowed, the highest allowed ordinal is
// chosen.
void TOVBitmap::EnsurePixelFormat(uint32_t allowed) {
    const TOVPixelFormat current = PixelFormat();
    if (allowed & (1u << current)) return;
    for (TOVPixelFormat f : kFallbacks[current])
        if (allowed & (1u << f)) {
            SetPixelFormat(f);
            return;
        }
    for (int f = kPixelFormatCount - 1; f > 0; --f)
        if (allowed & (1u << f)) {
            SetPixelFormat(TOVPixelFormat(f));
            return;
        }
}

// Negative sizes throw. Grown areas are filled with fillColor, or 0 for gray and palette formats.
// The old image is placed by the alignments, and pixels falling outside are dropped.
void TOVBitmap::Resize(int newWidth, int newHeight, TColor fillColor, int fillAlpha, TOVHAlign hAlign,
                       TOVVAlign vAlign) {
    if (newWidth < 0 || newHeight < 0) throw EOVException("Invalid size");
    if (fillColor == kTransparentColor) fillAlpha = 0;
    const int w = Width(), h = Height();
    if (newWidth == w && newHeight == h) return;
    // Growing with fillAlpha below 255 creates an opaque alpha first, so the new border can be
    // filled with fillAlpha.
    if ((newWidth > w || newHeight > h) && fillAlpha <= 254) AlphaChannel();
    // Center: 100 to 150 wide gives dx = 25; 100 to 50 wide gives dx = -25, dropping the 25 left
    // columns.
    const int dx = hAlign == ovhaLeft ? 0 : hAlign == ovhaCenter ? (newWidth - w) / 2 : newWidth - w;
    const int dy = vAlign == ovvaTop ? 0 : vAlign == ovvaCenter ? (newHeight - h) / 2 : newHeight - h;

    // Copies the bitmap aside into memory, reallocates at the new size, fills it all, then copies
    // the overlapping pixels. alpha_ is moved out so Allocate cannot drop it.
    auto place = [&](TOVBitmap& bitmap, double fill) {
        auto old = std::make_unique<TOVBitmap>();
        old->location_ = ovMemory;
        old->Assign(bitmap);
        auto alpha = std::move(bitmap.alpha_);
        bitmap.reallocPending_ = true;
        if (!bitmap.Allocate(newWidth, newHeight, old->PixelFormat())) return;
        bitmap.alpha_ = std::move(alpha);
        bitmap.palette_ = old->palette_;
        bitmap.Fill(fill);
        const int bits = bitmap.BitCount();
        for (int y = 0; y < h; ++y) {
            const int ty = y + dy;
            if (ty < 0 || ty >= newHeight) continue;
            const uint8_t* s = old->ScanLine(y);
            uint8_t* d = bitmap.ScanLine(ty);
            for (int x = 0; x < w; ++x) {
                const int tx = x + dx;
                if (tx < 0 || tx >= newWidth) continue;
                if (bits == 1) {
                    // Pixel x is in byte x >> 3 under mask 0x80 >> (x & 7): x = 10 is byte 1, mask
                    // 0x20.
                    const bool set = s[x >> 3] & (0x80 >> (x & 7));
                    if (set) d[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
                    else d[tx >> 3] &= uint8_t(~(0x80 >> (tx & 7)));
                } else {
                    std::memcpy(d + int64_t(tx) * (bits / 8), s + int64_t(x) * (bits / 8), size_t(bits / 8));
                }
            }
        }
    };
    std::unique_ptr<TOVBitmap> alpha = std::move(alpha_);
    // Only ov24RGB and the formats from ovCMYK on take fillColor. The alpha is placed separately,
    // because this->alpha_ was moved out above.
    place(*this, PixelFormat() == ov24RGB || PixelFormat() >= ovCMYK ? double(fillColor) : 0.0);
    if (alpha) {
        place(*alpha, double(std::clamp(fillAlpha, 0, 255)));
        alpha_ = std::move(alpha);
    }
    Changed();
}

// Rows keep their look; only the order they are stored in flips. An empty or wrapped bitmap just
// records the value, and so does its alpha.
void TOVBitmap::SetOrigin(uint8_t value) {
    if (value == origin_) return;
    if (IsEmpty() || location_ == ovTBitmap) {
        origin_ = value;
        if (alpha_) alpha_->SetOrigin(value);
        return;
    }
    TOVBitmap old;
    old.location_ = ovMemory;
    old.Assign(*this);
    origin_ = value;
    auto alpha = std::move(alpha_);
    reallocPending_ = true;
    // CopyRowsFrom copies by logical row through ScanLine, so the same picture lands in the
    // flipped order.
    if (!Allocate(old.Width(), old.Height(), old.PixelFormat())) return;
    palette_ = old.palette_;
    CopyRowsFrom(old);
    alpha_ = std::move(alpha);
    if (alpha_) alpha_->SetOrigin(value);
}

// Only multiples of 8 from 8 up are taken. Rows are copied by pixel bytes, since row lengths
// differ: width 10 in ov24RGB is 30 bytes, padded to 32 at alignment 32 and to 30 at 8.
void TOVBitmap::SetBitAlignment(int value) {
    if (value == bitAlignment_ || value < 8 || value % 8 != 0) return;
    if (IsEmpty() || location_ == ovTBitmap) {
        bitAlignment_ = value;
        reallocPending_ = true;
        return;
    }
    TOVBitmap old;
    old.location_ = ovMemory;
    old.Assign(*this);
    bitAlignment_ = value;
    auto alpha = std::move(alpha_);
    reallocPending_ = true;
    if (!Allocate(old.Width(), old.Height(), old.PixelFormat())) return;
    palette_ = old.palette_;
    const int64_t bytes = PixelBytes(Width(), BitCount());
    for (int y = 0; y < Height(); ++y) std::memcpy(ScanLine(y), old.ScanLine(y), size_t(bytes));
    alpha_ = std::move(alpha);
    reallocPending_ = true;
}
