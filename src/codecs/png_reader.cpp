/*
 * Reads a PNG into a TOVBitmap through TOVNativePngR. ReadPng first scans the metadata, then reads
 * the header, text and background, picks the libpng transforms and fills TIOParams from the
 * header. Unless only the header is wanted, the rows go either to a TRowReducer, when the picture
 * is much larger than the asked box, or into a full-size bitmap. That bitmap is 24-bit colour,
 * packed 1-bit gray, or a native 8- or 16-bit gray or palette layout. Failures end the read
 * through progress.Fail; a cancel stops it without one.
 */
#include "codecs/png_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "codecs/picture_limits.h"
#include "codecs/png_metadata_scan.h"
#include "codecs/png_native.h"
#include "codecs/picture_rows.h"
#include "codecs/row_reducer.h"
#include "core/global_settings.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// Red goes in the low byte and blue in the third; each part is masked to 8 bits.
TColor MakeColor(unsigned r, unsigned g, unsigned b) { return TColor(r & 0xFF) | TColor(g & 0xFF) << 8 | TColor(b & 0xFF) << 16; }

int DpiOf(png_uint_32 pixelsPerMetre, int fallback) {
    // Pixels per metre to dots per inch: 2835 gives 28.35 x 2.54 = 72.0, rounded to 72. A value
    // that rounds to 0, as a file without pHYs gives, takes the default.
    const int dpi = int(std::nearbyint(pixelsPerMetre / 100.0 * 2.54));
    return dpi == 0 ? fallback : dpi;
}

void ReadTextAndBackground(TOVNativePngR& png, const TPngHeader& h, TIOParams& params) {
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png.Png(), png.Info(), &text, &count);
    for (int i = 0; i < count; ++i) {
        params.PNG_TextKeys.emplace_back(text[i].key ? text[i].key : "");
        // Keys and values go into two lists of equal length; a null key or text is stored as
        // empty.
        params.PNG_TextValues.emplace_back(text[i].text ? std::string(text[i].text, text[i].text_length) : "");
    }
    png_color_16p background = nullptr;
    if (!png_get_bKGD(png.Png(), png.Info(), &background) || !background) return;
    // bKGD samples of a 16-bit picture are 16 bits and only the high byte is kept, so gray 0xABCD
    // becomes 0xAB.
    const int shift = h.BitDepth == 16 ? 8 : 0;
    if (h.ColorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        // A background index outside the palette leaves PNG_BackgroundColor unset.
        if (png_get_PLTE(png.Png(), png.Info(), &palette, &entries) && background->index < entries) {
            const png_color& c = palette[background->index];
            params.PNG_BackgroundColor = MakeColor(c.red, c.green, c.blue);
        }
    } else if (h.ColorType & PNG_COLOR_MASK_COLOR) {
        params.PNG_BackgroundColor = MakeColor(background->red >> shift, background->green >> shift, background->blue >> shift);
    } else {
        const unsigned g = background->gray >> shift;
        params.PNG_BackgroundColor = MakeColor(g, g, g);
    }
}

std::vector<TRGB> PaletteOf(TOVNativePngR& png) {
    png_colorp palette = nullptr;
    int entries = 0;
    std::vector<TRGB> colours;
    if (png_get_PLTE(png.Png(), png.Info(), &palette, &entries))
        for (int i = 0; i < entries; ++i) colours.push_back(TRGB{palette[i].blue, palette[i].green, palette[i].red});
    return colours;
}

// Red, green, blue turned into blue, green, red in the bitmap row, the fourth byte into the
// alpha row (one pass instead of libpng's reordering and then this split).
void SplitRGBA(const uint8_t* rgba, uint8_t* bgr, uint8_t* alpha, int width) {
    for (int x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        bgr[0] = rgba[2], bgr[1] = rgba[1], bgr[2] = rgba[0];
        alpha[x] = rgba[3];
    }
}

void PaletteBits(const uint8_t* bits, uint8_t* bgr, int width, const std::vector<TRGB>& palette) {
    const TRGB none{};
    // A 1-bit palette uses entries 0 and 1, and an entry the palette lacks is black.
    const TRGB& zero = palette.size() > 0 ? palette[0] : none;
    const TRGB& one = palette.size() > 1 ? palette[1] : none;
    for (int x = 0; x < width; ++x, bgr += 3) {
        // The most significant bit is the leftmost pixel: x = 10 reads byte 1 with mask 0x20.
        const TRGB& c = (bits[x >> 3] & (0x80 >> (x & 7))) ? one : zero;
        bgr[0] = c.b, bgr[1] = c.g, bgr[2] = c.r;
    }
}

enum class TRowKind { Straight, RGBA, PaletteBits };

// Rows (red, green, blue and perhaps alpha, 8 bits each) averaged into a reduction as they are
// read. An interlaced picture is reduced from its last pass, which completes every odd row.
void ReadReducedRows(TOVNativePngR& png, TOVBitmap& bitmap, TIOParams& params, int factor, int passes,
                     TProgressRec& progress) {
    const int width = int(png_get_image_width(png.Png(), png.Info()));
    const int height = int(png_get_image_height(png.Png(), png.Info()));
    const int channels = png.Channels();
    TRowReducer reducer;
    // The reduced-read transforms should give unpadded 8-bit rows of three or four channels. Any
    // other layout, like a reducer that cannot start, ends the read as out of memory.
    if ((channels != 3 && channels != 4) || png_get_rowbytes(png.Png(), png.Info()) != size_t(width) * channels ||
        !reducer.Start(bitmap, width, height, factor, channels == 4)) {
        progress.Fail("PNG: not enough memory for the image");
        return;
    }
    // The reduced size replaces the full size that TakeHeaderFacts set.
    params.SetWidth(bitmap.Width());
    params.SetHeight(bitmap.Height());
    std::vector<uint8_t> row(size_t(width) * channels), bgr(size_t(width) * 3), alpha(channels == 4 ? width : 0);
    // Each call converts the one shared row buffer once, then adds it as every listed output row.
    auto add = [&](std::initializer_list<int> rows) {
        if (channels == 4) RgbaToBgrAlpha(row.data(), bgr.data(), alpha.data(), width);
        else RgbToBgr(row.data(), bgr.data(), width);
        for (const int y : rows) reducer.AddRow(y, bgr.data(), channels == 4 ? alpha.data() : nullptr);
    };
    const bool interlaced = passes > 1;
    const int64_t totalSteps = int64_t(height) * passes;
    int64_t steps = 0;
    int lastPercent = -1;
    bool complete = true;
    for (int pass = 0; pass < passes && complete; ++pass) {
        const bool last = pass == passes - 1;
        for (int y = 0; y < height; ++y) {
            // A cancel ends both loops without Fail; a read error is reported through png.Error()
            // as truncated or damaged.
            if (progress.Aborting() || !png.ReadRow(row.data())) {
                if (!progress.Aborting()) progress.Fail(png.Error());
                complete = false;
                break;
            }
            // A non-interlaced row is added as it is read. In an interlaced read, only the last
            // pass's odd rows are complete in the shared buffer, so each is also used for the even
            // row above it. With height 5, row 1 gives rows 0 and 1, and row 3 gives rows 2, 3 and
            // 4.
            if (!interlaced) add({y});
            else if (last && (y & 1) && y == height - 2) add({y - 1, y, y + 1});  // an odd height's last row too
            else if (last && (y & 1)) add({y - 1, y});  // the even row above takes the odd row's pixels
            // Every row of every pass is a step, so an interlaced read reaches 100 only at the end
            // of its last pass.
            const int percent = int(++steps * 100 / totalSteps);
            if (percent != lastPercent) progress.Progress(lastPercent = percent);
        }
    }
    // Finish runs after a stopped read too. ReadEnd is called only after every row was read, and
    // its answer is not checked.
    reducer.Finish();
    if (complete) png.ReadEnd();
}

// The row transforms libpng applies: 8-bit colour rows for a reduced read, the stored samples for
// a native one, else rows in the bitmap's own layout.
TOVNativePngR::TTransforms TransformsFor(TOVNativePngR& png, const TPngHeader& h, bool native, bool reduce) {
    const bool palette = h.ColorType == PNG_COLOR_TYPE_PALETTE;
    const bool gray = h.ColorType == PNG_COLOR_TYPE_GRAY || h.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    TOVNativePngR::TTransforms t;
    if (reduce) {
        // A reduced read gets 8-bit red, green, blue rows, with a fourth alpha byte when the file
        // has alpha or a tRNS chunk.
        t.Expand = t.Strip16 = t.GrayToRGB = t.TRNSToAlpha = true;
    } else if (native) {
        // Native rows keep the file's samples; 16-bit ones are byte-swapped from PNG's big-endian
        // order.
        t.Swap = h.BitDepth == 16;
    } else {
        // 1-bit pictures stay packed, for ov1g or PaletteBits. Palettes of 2 bits and up become
        // colour, and gray of 2 to 7 bits becomes one byte a pixel.
        t.Expand = (palette && h.BitDepth >= 2) || (h.ColorType == PNG_COLOR_TYPE_GRAY && h.BitDepth >= 2 && h.BitDepth <= 7);
        t.Strip16 = h.BitDepth == 16;
        t.Packing = h.BitDepth >= 2 && h.BitDepth <= 7;
        t.GrayToRGB = gray && h.BitDepth > 1;
        // 1-bit transparency is left to TBitTransparency.
        t.TRNSToAlpha = h.BitDepth > 1;
        const bool fourChannels = (h.ColorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png.Png(), png.Info(), PNG_INFO_tRNS);
        t.BGR = h.BitDepth > 1 && !fourChannels;  // four-channel rows are reordered while they are split
    }
    return t;
}

// What the header says, into the parameters.
void TakeHeaderFacts(TOVNativePngR& png, const TPngHeader& h, const std::vector<TRGB>& colours, TIOParams& params) {
    const bool palette = h.ColorType == PNG_COLOR_TYPE_PALETTE;
    const int width = int(h.Width), height = int(h.Height);
    params.ImageCount = 1;
    params.SetWidth(width);
    params.SetHeight(height);
    params.SourceWidth = width;
    params.SourceHeight = height;
    // A palette's samples count as 8 bits, the depth of its entries rather than of its indexes.
    params.BitsPerSample = palette ? 8 : h.BitDepth;
    switch (h.ColorType) {
    case PNG_COLOR_TYPE_GRAY: params.SamplesPerPixel = 1; break;
    case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_PALETTE: params.SamplesPerPixel = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    // The remaining colour type, colour with alpha, has four samples.
    default: params.SamplesPerPixel = 4; break;
    }
    params.DpiX = DpiOf(png_get_x_pixels_per_meter(png.Png(), png.Info()), GlobalSettings().DefaultDpiX());
    params.DpiY = DpiOf(png_get_y_pixels_per_meter(png.Png(), png.Info()), GlobalSettings().DefaultDpiY());
    if (palette) params.ColorMap = colours;
    params.PNG_IsInterlaced = h.Interlace != PNG_INTERLACE_NONE;
}

// A native palette picture's transparency, from the tRNS chunk into the alpha channel.
void NativePaletteAlpha(TOVNativePngR& png, TOVBitmap& bitmap) {
    png_bytep trans = nullptr;
    int count = 0;
    if (!png_get_tRNS(png.Png(), png.Info(), &trans, &count, nullptr) || !trans || count <= 0) return;
    TOVBitmap* mask = bitmap.AlphaChannel();
    if (!mask || mask->IsEmpty()) return;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* index = bitmap.ScanLine(y);
        uint8_t* a = mask->ScanLine(y);
        // An index beyond the tRNS entries is opaque.
        for (int x = 0; x < bitmap.Width(); ++x) a[x] = index[x] < count ? trans[index[x]] : 255;
    }
}

// The bitmap at full size, in the format the rows come in (with the palette of a native one).
bool AllocateFullBitmap(TOVNativePngR& png, const TPngHeader& h, bool native, const std::vector<TRGB>& colours,
                        TOVBitmap& bitmap, TProgressRec& progress) {
    const bool palette = h.ColorType == PNG_COLOR_TYPE_PALETTE;
    const int width = int(h.Width), height = int(h.Height);
    const int channels = png.Channels();
    TOVPixelFormat format = ov24RGB;
    // 1-bit gray stays packed, and a native single-channel read keeps its indexes or gray levels;
    // everything else becomes 24-bit colour.
    if (h.BitDepth == 1 && !palette) format = ov1g;
    else if (native && channels == 1) format = palette ? ov8p : h.BitDepth == 8 ? ov8g : ov16g;
    if (!FitsDecodeBudget(width, height, 4)) {  // the picture and its alpha channel
        progress.Fail(TooLargeText(width, height), TOVErrorKind::TooLarge);
        return false;
    }
    if (!bitmap.Allocate(width, height, format)) {
        progress.Fail("PNG: not enough memory for the image");
        return false;
    }
    if (format == ov8p) {
        std::vector<TRGB>& p = bitmap.Palette();
        // All 256 entries exist, those past the file's palette are black, and at most 256 are
        // copied. The used count is 2 to the bit depth.
        p.assign(256, TRGB{});
        std::copy(colours.begin(), colours.begin() + std::min<size_t>(colours.size(), 256), p.begin());
        bitmap.SetPaletteUsed(1 << h.BitDepth);
    }
    return true;
}

// 1-bit images keep their transparency too: a palette entry's alpha, or the one gray level that
// is transparent. Deeper images get it through libpng's expansion.
class TBitTransparency {
public:
    // False when the picture has such transparency but no alpha channel could be made for it.
    bool Prepare(TOVNativePngR& png, const TPngHeader& h, TOVBitmap& bitmap) {
        palette_ = h.ColorType == PNG_COLOR_TYPE_PALETTE;
        // A picture deeper than 1 bit, or one without matching tRNS data, needs nothing: it
        // answers true and Active() stays false.
        if (h.BitDepth != 1 || !png_get_tRNS(png.Png(), png.Info(), &trans_, &count_, &gray_) ||
            !(palette_ ? trans_ && count_ > 0 : gray_ != nullptr))
            return true;
        alpha_ = bitmap.AlphaChannel();
        return alpha_ && !alpha_->IsEmpty();
    }
    bool Active() const { return alpha_ != nullptr; }
    void Row(const uint8_t* bits, int y, int width) {
        uint8_t* a = alpha_->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int bit = (bits[x >> 3] >> (7 - (x & 7))) & 1;
            // A palette bit looks up its entry's alpha, opaque past count_. A gray bit is
            // transparent when it equals the low bit of the tRNS gray level.
            a[x] = palette_ ? (bit < count_ ? trans_[bit] : 255) : (bit == (gray_->gray & 1) ? 0 : 255);
        }
    }

private:
    bool palette_ = false;
    png_bytep trans_ = nullptr;
    int count_ = 0;
    png_color_16p gray_ = nullptr;
    TOVBitmap* alpha_ = nullptr;
};

// The picture at its full size: the rows pass by pass (an interlaced picture's buffered rows are
// finished when the passes are through).
void ReadFullRows(TOVNativePngR& png, const TPngHeader& h, bool native, int passes, const std::vector<TRGB>& colours,
                  TOVBitmap& bitmap, TProgressRec& progress) {
    // The bitmap is checked against the budget and allocated before any row is read.
    if (!AllocateFullBitmap(png, h, native, colours, bitmap, progress)) return;
    const bool palette = h.ColorType == PNG_COLOR_TYPE_PALETTE;
    const int width = int(h.Width), height = int(h.Height);
    const int channels = png.Channels();
    TRowKind kind = TRowKind::Straight;
    // A 1-bit palette is kept packed by the transforms and turned into colour here by PaletteBits.
    if (channels == 4) kind = TRowKind::RGBA;
    else if (palette && h.BitDepth == 1) kind = TRowKind::PaletteBits;
    TOVBitmap* alpha = nullptr;
    if (kind == TRowKind::RGBA) {
        // Four-channel rows cannot be loaded into a bitmap that is itself an alpha channel.
        if (bitmap.IsAlpha() || !(alpha = bitmap.AlphaChannel()) || alpha->IsEmpty()) {
            progress.Fail("Cannot load PNG into alpha channel");
            return;
        }
    }
    const size_t rowBytes = png_get_rowbytes(png.Png(), png.Info());
    const bool interlaced = passes > 1;
    // Interlaced rows are completed pass by pass, so a buffered kind keeps the whole image.
    std::vector<uint8_t> buffer;
    if (kind != TRowKind::Straight) {
        try {
            // A non-interlaced read reuses one row. An interlaced one keeps every row, because
            // libpng adds each pass's pixels to the row it filled in earlier passes.
            buffer.resize(rowBytes * size_t(interlaced ? height : 1));
        } catch (const std::bad_alloc&) {
            progress.Fail("PNG: not enough memory for the image");
            return;
        }
    } else if (rowBytes > size_t(bitmap.RowLen())) {
        progress.Fail("PNG: unexpected row layout");
        return;
    }

    TBitTransparency bitAlpha;
    // A 1-bit picture with transparency whose alpha channel cannot be had ends as out of memory.
    if (!bitAlpha.Prepare(png, h, bitmap)) {
        progress.Fail("PNG: not enough memory for the image");
        return;
    }

    auto finishRow = [&](int y) {
        const uint8_t* src = buffer.data() + (interlaced ? rowBytes * size_t(y) : 0);
        if (kind == TRowKind::RGBA) SplitRGBA(src, bitmap.ScanLine(y), alpha->ScanLine(y), width);
        else if (kind == TRowKind::PaletteBits) PaletteBits(src, bitmap.ScanLine(y), width, colours);
        // For packed 1-bit gray, the bits are read back from the bitmap row; for a 1-bit palette,
        // from the buffered row.
        if (bitAlpha.Active()) bitAlpha.Row(kind == TRowKind::Straight ? bitmap.ScanLine(y) : src, y, width);
    };
    const int64_t totalSteps = int64_t(height) * passes;
    int64_t steps = 0;
    int lastPercent = -1;
    bool rowsComplete = true;
    for (int pass = 0; pass < passes && rowsComplete; ++pass) {
        for (int y = 0; y < height; ++y) {
            if (progress.Aborting()) {
                rowsComplete = false;
                break;
            }
            // Straight rows, interlaced or not, land in the bitmap row for y, which libpng fills
            // pass by pass.
            uint8_t* target = kind == TRowKind::Straight ? bitmap.ScanLine(y)
                                                         : buffer.data() + (interlaced ? rowBytes * size_t(y) : 0);
            if (!png.ReadRow(target)) {
                progress.Fail(png.Error());
                rowsComplete = false;
                break;
            }
            // Interlaced rows are finished only after the passes stop, below.
            if (!interlaced) finishRow(y);
            const int percent = int(++steps * 100 / totalSteps);
            if (percent != lastPercent) progress.Progress(lastPercent = percent);
        }
    }
    // What the passes delivered so far is shown even when the read stopped.
    if (interlaced && (kind != TRowKind::Straight || bitAlpha.Active()))
        for (int y = 0; y < height; ++y) finishRow(y);
    // Errors after the last row do not spoil the image.
    if (rowsComplete) png.ReadEnd();
    // This also runs after a stopped read, over whatever indexes the rows hold.
    if (native && palette) NativePaletteAlpha(png, bitmap);
}

}  // namespace

void ReadPng(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool headerOnly, TProgressRec& progress) {
    // The asked box is taken before anything below writes into params.
    const TAskedBox box = AskedBox(params);
    // ScanPngMetadata puts the stream back, so libpng starts at the signature.
    ScanPngMetadata(stream, params);
    TOVNativePngR png(stream);
    if (!png.Created()) {
        progress.Fail("PNG: not enough memory");
        return;
    }
    TPngHeader h;
    if (!png.ReadInfo(h)) {
        progress.Fail(png.Error());
        return;
    }
    ReadTextAndBackground(png, h, params);

    const bool palette = h.ColorType == PNG_COLOR_TYPE_PALETTE;
    // The native layout applies only to 8- or 16-bit gray and to palette pictures; all others read
    // as usual.
    const bool native = params.NativePixelFormat && (h.BitDepth == 8 || h.BitDepth == 16) &&
                        (h.ColorType == PNG_COLOR_TYPE_GRAY || palette);
    // A picture much larger than the box asked for is reduced row by row, from 8-bit colour rows.
    const int factor = headerOnly ? 1 : ReductionFactor(int(h.Width), int(h.Height), box);
    // An interlaced picture of one row has no odd row to reduce from, so it is read at full size.
    const bool reduce = factor > 1 && !(h.Interlace != PNG_INTERLACE_NONE && h.Height < 2);
    const int passes = png.SetTransforms(TransformsFor(png, h, native, reduce));
    if (!passes) {
        progress.Fail(png.Error());
        return;
    }
    const std::vector<TRGB> colours = PaletteOf(png);
    TakeHeaderFacts(png, h, colours, params);
    // A header-only read stops here with params filled and the bitmap untouched.
    if (headerOnly) return;
    if (reduce) ReadReducedRows(png, bitmap, params, factor, passes, progress);
    else ReadFullRows(png, h, native, passes, colours, bitmap, progress);
}

// The preview flag is ignored: every call reads the whole picture, reduced only for the asked box.
void PngReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    ReadPng(stream, bitmap, params, false, progress);
}
