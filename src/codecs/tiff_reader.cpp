#include "codecs/tiff_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codecs/exif_orientation.h"
#include "codecs/picture_limits.h"
#include "codecs/picture_rows.h"
#include "codecs/row_reducer.h"
#include "codecs/tiff_client.h"
#include "codecs/tiff_wide_samples.h"
#include "core/string_utils.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// Rows of RGBA raster decoded at a time by the general path (whole strips or tiles at least).
constexpr int64_t kBandBytes = int64_t(8) << 20;
// Strips and tiles beyond this are not summed one by one: the file's size bounds them instead.
constexpr uint32_t kMaxCountedStriles = 1u << 22;

struct TPage {
    uint32_t Width = 0, Height = 0;
    uint16_t BitsPerSample = 1, SamplesPerPixel = 1, Photometric = 0xFFFF, Compression = COMPRESSION_NONE;
    uint16_t Planar = PLANARCONFIG_CONTIG, Orientation = ORIENTATION_TOPLEFT, SampleFormat = SAMPLEFORMAT_UINT;
    bool Tiled = false;
    bool Alpha = false;       // the first extra sample is alpha
    bool Associated = false;  // and the colour is premultiplied by it
};

bool ReadPage(TIFF* tif, TPage& page) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.Width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.Height))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.BitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.SamplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.Compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &page.Planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &page.Orientation);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.Photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &page.SampleFormat);
    // A sample after the colour's whose meaning is not said (or that has no ExtraSamples tag at
    // all, which libtiff reads as unspecified) is alpha when it is the fourth of RGB or the second
    // of grey, premultiplied, as libtiff's RGBA reader takes it.
    const bool gray = page.Photometric == PHOTOMETRIC_MINISBLACK || page.Photometric == PHOTOMETRIC_MINISWHITE;
    const bool colourPlusOne = (page.Photometric == PHOTOMETRIC_RGB && page.SamplesPerPixel == 4) ||
                               (gray && page.SamplesPerPixel == 2);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    const uint16_t meaning = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra
                                 ? extra[0]
                                 : uint16_t(EXTRASAMPLE_UNSPECIFIED);
    page.Alpha = meaning == EXTRASAMPLE_ASSOCALPHA || meaning == EXTRASAMPLE_UNASSALPHA ||
                 (meaning == EXTRASAMPLE_UNSPECIFIED && colourPlusOne);
    page.Associated = page.Alpha && meaning != EXTRASAMPLE_UNASSALPHA;
    page.Tiled = TIFFIsTiled(tif);
    return true;
}

// Bytes of the page's strips or tiles that the file really holds.
int64_t StoredBytes(TIFF* tif, const TPage& page, int64_t fileSize) {
    const uint32_t count = page.Tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count > kMaxCountedStriles) return fileSize;
    int64_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const uint64_t length = TIFFGetStrileByteCountWithErr(tif, i, &error);
        if (error || offset >= uint64_t(fileSize)) continue;
        stored += int64_t(std::min<uint64_t>(length, uint64_t(fileSize) - offset));
    }
    return std::min(stored, fileSize);
}

// Whether the page's pixels can come from the bytes it has: each compression expands its data
// by a bounded factor (fax codes one bit a row at best).
bool SizeFits(const TPage& page, int64_t stored) {
    const int64_t bitsPerPixel = std::max<int64_t>(1, int64_t(page.BitsPerSample) * page.SamplesPerPixel);
    int64_t expansion = 8192;
    switch (page.Compression) {
    case COMPRESSION_NONE: expansion = 1; break;
    case COMPRESSION_PACKBITS: expansion = 64; break;
    case COMPRESSION_LZW: expansion = 1400; break;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: expansion = 1100; break;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: expansion = 1024; break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return DeclaredSizeFits(page.Width, page.Height, stored, int64_t(page.Width) * 8);
    default: break;
    }
    // stored x expansion x 8 bits stays far below 2^63 for any file size a stream can have.
    return DeclaredSizeFits(page.Width, page.Height, stored * expansion * 8 / bitsPerPixel, 1);
}

void SetResolution(TIFF* tif, TIOParams& params) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && std::isfinite(x) && x > 0 && x * factor < 1e6)
        params.DpiX = int32_t(std::lround(x * factor));
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && std::isfinite(y) && y > 0 && y * factor < 1e6)
        params.DpiY = int32_t(std::lround(y * factor));
}

bool FastLayout(const TPage& page) {
    if (page.Tiled || page.Planar != PLANARCONFIG_CONTIG || page.BitsPerSample != 8 ||
        page.Compression == COMPRESSION_OJPEG)
        return false;
    return (page.Photometric == PHOTOMETRIC_RGB && (page.SamplesPerPixel == 3 || page.SamplesPerPixel == 4)) ||
           (page.Photometric == PHOTOMETRIC_MINISBLACK && (page.SamplesPerPixel == 1 || page.SamplesPerPixel == 2));
}

// One decoded row of 8-bit samples into the bitmap row (and the alpha row when there is one).
void ConvertFastRow(const TPage& page, const uint8_t* samples, uint8_t* bgr, uint8_t* alpha, bool associated) {
    const int width = int(page.Width);
    const int n = page.SamplesPerPixel;
    const bool rgb = page.Photometric == PHOTOMETRIC_RGB;
    if (rgb && n == 3) {
        RgbToBgr(samples, bgr, width);
        return;
    }
    for (int x = 0; x < width; ++x, samples += n, bgr += 3) {
        const uint8_t a = alpha ? samples[n - 1] : 255;
        uint8_t r = samples[0], g = rgb ? samples[1] : r, b = rgb ? samples[2] : r;
        if (alpha && associated) r = Unpremultiply(r, a), g = Unpremultiply(g, a), b = Unpremultiply(b, a);
        bgr[0] = b, bgr[1] = g, bgr[2] = r;
        if (alpha) alpha[x] = a;
    }
}

bool ReadFast(TIFF* tif, const TPage& page, TRowTarget& target, TProgressRec& progress) {
    const bool associated = page.Associated;
    uint32_t rowsPerStrip = page.Height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, page.Height);
    const int64_t scanline = TIFFScanlineSize64(tif);
    if (scanline < int64_t(page.Width) * page.SamplesPerPixel) {
        progress.Fail("TIFF: unexpected row layout");
        return false;
    }
    auto convert = [&](const uint8_t* samples, int y) {
        ConvertFastRow(page, samples, target.Bgr(y), target.Alpha(y), associated);
        target.Done(y);
    };
    // Large strips are decoded a row at a time (libtiff then reads their data in bounded pieces).
    const bool byRow = scanline * rowsPerStrip > kBandBytes;
    std::vector<uint8_t> strip;
    try {
        strip.resize(size_t(scanline) * (byRow ? 1 : rowsPerStrip));
    } catch (const std::bad_alloc&) {
        progress.Fail("TIFF: not enough memory for a strip");
        return false;
    }
    if (byRow) {
        int lastPercent = -1;
        for (uint32_t y = 0; y < page.Height && !progress.Aborting(); ++y) {
            if (TIFFReadScanline(tif, strip.data(), y, 0) < 0) {
                // A broken strip stays empty; the next one is read afresh.
                y = (y / rowsPerStrip + 1) * rowsPerStrip - 1;
                continue;
            }
            convert(strip.data(), int(y));
            const int percent = int(int64_t(y + 1) * 100 / page.Height);
            if (percent != lastPercent) progress.Progress(lastPercent = percent);
        }
        return true;
    }
    const uint32_t strips = (page.Height + rowsPerStrip - 1) / rowsPerStrip;
    for (uint32_t s = 0; s < strips && !progress.Aborting(); ++s) {
        const uint32_t first = s * rowsPerStrip;
        const uint32_t rows = std::min(rowsPerStrip, page.Height - first);
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(scanline * rows));
        // A broken strip stays empty; the others still show (the error is reported at the end).
        const uint32_t complete = got <= 0 ? 0 : uint32_t(std::min<int64_t>(rows, got / scanline));
        for (uint32_t r = 0; r < complete; ++r) convert(strip.data() + size_t(scanline) * r, int(first + r));
        progress.Progress(int(int64_t(first + rows) * 100 / page.Height));
    }
    return true;
}

struct TRGBAImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Every other layout through libtiff's RGBA reader, in bands of whole strips or tiles, rows in
// the order they are stored (the orientation is applied afterwards, as for every path).
bool ReadGeneral(TIFF* tif, const TPage& page, TRowTarget& target, TProgressRec& progress) {
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 0, message)) {
        progress.Fail(std::string("TIFF: ") + (message[0] ? message : "this kind of picture is not supported"));
        return false;
    }
    const std::unique_ptr<TIFFRGBAImage, TRGBAImageEnd> end(&image);
    image.req_orientation = image.orientation;
    uint32_t unit = 1;
    if (page.Tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, page.Height);
    const int64_t rowBytes = int64_t(page.Width) * 4;
    const uint32_t units = uint32_t(std::max<int64_t>(1, kBandBytes / (rowBytes * unit)));
    const uint32_t band = uint32_t(std::min<int64_t>(page.Height, int64_t(units) * unit));
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(page.Width) * band);
    } catch (const std::bad_alloc&) {
        progress.Fail("TIFF: not enough memory for the image");
        return false;
    }
    const int width = int(page.Width);
    for (uint32_t first = 0; first < page.Height && !progress.Aborting(); first += band) {
        const uint32_t rows = std::min(band, page.Height - first);
        image.row_offset = int(first);
        image.col_offset = 0;
        const int ok = TIFFRGBAImageGet(&image, raster.data(), page.Width, rows);
        for (uint32_t r = 0; r < rows; ++r) {
            const int y = int(first + r);
            // Each pixel is red, green, blue, alpha in memory order, colour premultiplied by alpha.
            const auto* rgba = reinterpret_cast<const uint8_t*>(raster.data() + size_t(page.Width) * r);
            uint8_t* bgr = target.Bgr(y);
            if (uint8_t* a = target.Alpha(y)) {
                for (int x = 0; x < width; ++x, rgba += 4, bgr += 3) {
                    a[x] = rgba[3];
                    bgr[0] = Unpremultiply(rgba[2], rgba[3]);
                    bgr[1] = Unpremultiply(rgba[1], rgba[3]);
                    bgr[2] = Unpremultiply(rgba[0], rgba[3]);
                }
            } else {
                for (int x = 0; x < width; ++x, rgba += 4, bgr += 3) bgr[0] = rgba[2], bgr[1] = rgba[1], bgr[2] = rgba[0];
            }
            target.Done(y);
        }
        if (!ok) return false;  // libtiff has said why, or the caller says it
        progress.Progress(int(int64_t(first + rows) * 100 / page.Height));
    }
    return true;
}

// The colour samples of a page read sample by sample when libtiff's RGBA reader refuses it
// (depths other than 1, 2, 4, 8 and 16, CMYK deeper than 8 bits, floating point); 0 when the
// page is of no such layout.
int WideColourSamples(TIFF* tif, const TPage& page) {
    if (!NarrowableSamples(page.BitsPerSample, page.SampleFormat)) return 0;
    int colour = 0;
    switch (page.Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: colour = 1; break;
    case PHOTOMETRIC_RGB: colour = 3; break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
        colour = inks == INKSET_CMYK ? 4 : 0;
        break;
    }
    default: break;
    }
    return colour > 0 && page.SamplesPerPixel >= colour ? colour : 0;
}

// Whether libtiff's RGBA reader decodes the page's samples (its check passes some it then refuses).
bool RgbaReaderTakes(const TPage& page) {
    const uint16_t bits = page.BitsPerSample;
    if (page.SampleFormat != SAMPLEFORMAT_UINT || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
        return false;
    return page.Photometric != PHOTOMETRIC_SEPARATED || bits == 8;
}

// A row of 8-bit samples (all of a pixel's, interleaved) into blue, green, red and alpha.
void ConvertNarrowRow(const TPage& page, int colour, const uint8_t* samples, uint8_t* bgr, uint8_t* alpha) {
    const int n = page.SamplesPerPixel;
    for (uint32_t x = 0; x < page.Width; ++x, samples += n, bgr += 3) {
        unsigned r = samples[0], g = r, b = r;
        if (page.Photometric == PHOTOMETRIC_MINISWHITE) r = g = b = 255 - r;
        else if (page.Photometric == PHOTOMETRIC_RGB) g = samples[1], b = samples[2];
        else if (page.Photometric == PHOTOMETRIC_SEPARATED) {
            const unsigned k = 255u - samples[3];
            r = (255u - samples[0]) * k / 255, g = (255u - samples[1]) * k / 255, b = (255u - samples[2]) * k / 255;
        }
        if (alpha) {
            const uint8_t a = samples[colour];
            if (page.Associated)
                r = Unpremultiply(uint8_t(r), a), g = Unpremultiply(uint8_t(g), a), b = Unpremultiply(uint8_t(b), a);
            alpha[x] = a;
        }
        bgr[0] = uint8_t(b), bgr[1] = uint8_t(g), bgr[2] = uint8_t(r);
    }
}

// Pages of WideColourSamples' layouts: each strip or row of tiles (every plane of it) is decoded,
// its samples narrowed to 8 bits into a band of whole rows, and the band converted.
bool ReadWide(TIFF* tif, const TPage& page, int colour, TRowTarget& target, TProgressRec& progress) {
    const bool separate = page.Planar == PLANARCONFIG_SEPARATE;
    const int samples = page.SamplesPerPixel;
    const int planes = separate ? samples : 1;
    const int unitSamples = separate ? 1 : samples;
    uint32_t unitWidth = page.Width, unitHeight = page.Height;
    if (page.Tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &unitWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unitHeight);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unitHeight);
    }
    if (unitWidth == 0 || unitWidth > page.Width + (page.Tiled ? 65536u : 0u)) {
        progress.Fail("TIFF: unexpected tile layout");
        return false;
    }
    unitHeight = std::clamp<uint32_t>(unitHeight, 1, page.Height);
    const int64_t unitRowBytes = (int64_t(unitWidth) * unitSamples * page.BitsPerSample + 7) / 8;
    const int64_t unitBytes = unitRowBytes * unitHeight;
    const int64_t bandBytes = int64_t(page.Width) * samples * unitHeight;
    if (unitBytes + bandBytes > DecodeBudgetBytes()) {
        progress.Fail(TooLargeText(page.Width, page.Height), TOVErrorKind::TooLarge);
        return false;
    }
    std::vector<uint8_t> unit, band, narrowed;
    try {
        unit.resize(size_t(unitBytes));
        band.resize(size_t(bandBytes));
        narrowed.resize(size_t(unitWidth) * unitSamples);
    } catch (const std::bad_alloc&) {
        progress.Fail("TIFF: not enough memory for a strip");
        return false;
    }
    const uint32_t across = page.Tiled ? (page.Width + unitWidth - 1) / unitWidth : 1;
    bool whole = true;
    for (uint32_t first = 0; first < page.Height && !progress.Aborting(); first += unitHeight) {
        const uint32_t rows = std::min(unitHeight, page.Height - first);
        std::fill(band.begin(), band.end(), 0);
        for (int plane = 0; plane < planes; ++plane) {
            for (uint32_t u = 0; u < across; ++u) {
                const uint32_t left = u * unitWidth;
                const tmsize_t got =
                    page.Tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, first, 0, uint16_t(plane)), unit.data(),
                                                     tmsize_t(unitBytes))
                               : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, uint16_t(plane)), unit.data(),
                                                      tmsize_t(unitBytes));
                // A broken strip or tile stays empty; the others still show.
                if (got <= 0) {
                    whole = false;
                    continue;
                }
                const uint32_t complete = uint32_t(std::min<int64_t>(rows, got / unitRowBytes));
                const uint32_t columns = std::min(unitWidth, page.Width - left);
                for (uint32_t r = 0; r < complete; ++r) {
                    NarrowSamples(unit.data() + size_t(unitRowBytes) * r, size_t(columns) * unitSamples,
                                  page.BitsPerSample, page.SampleFormat, narrowed.data());
                    uint8_t* row = band.data() + (size_t(r) * page.Width + left) * samples;
                    if (separate)
                        for (uint32_t c = 0; c < columns; ++c) row[size_t(c) * samples + plane] = narrowed[c];
                    else
                        std::memcpy(row, narrowed.data(), size_t(columns) * samples);
                }
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const int y = int(first + r);
            ConvertNarrowRow(page, colour, band.data() + size_t(r) * page.Width * samples, target.Bgr(y), target.Alpha(y));
            target.Done(y);
        }
        progress.Progress(int(int64_t(first + rows) * 100 / page.Height));
    }
    return whole;
}

}  // namespace

void TiffReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    const TAskedBox box = AskedBox(params);
    TOVTiffHandle handle(stream);
    TIFF* tif = handle.Tiff();
    auto failure = [&](const std::string& fallback) {
        return "TIFF: " + (handle.Error().empty() ? fallback : handle.Error());
    };
    if (!tif) {
        progress.Fail(failure("not a TIFF file"));
        return;
    }
    const tdir_t pages = TIFFNumberOfDirectories(tif);
    params.ImageCount = int32_t(std::min<tdir_t>(pages, INT32_MAX));
    const int32_t index = params.ImageIndex;
    if (index < 0 || tdir_t(index) >= pages || (index > 0 && !TIFFSetDirectory(tif, tdir_t(index)))) {
        progress.Fail(ov::FormatText("TIFF: the file has no page %d", index));
        return;
    }
    TPage page;
    if (!ReadPage(tif, page) || page.Width == 0 || page.Height == 0) {
        progress.Fail(failure("the page has no size"));
        return;
    }
    if (!SizeFits(page, StoredBytes(tif, page, handle.FileSize()))) {
        progress.Fail(ov::FormatText("TIFF: the declared size %u x %u is more than the file can hold", page.Width,
                                     page.Height));
        return;
    }
    params.SetWidth(int32_t(page.Width));
    params.SetHeight(int32_t(page.Height));
    params.SourceWidth = int32_t(page.Width);
    params.SourceHeight = int32_t(page.Height);
    params.BitsPerSample = page.BitsPerSample;
    params.SamplesPerPixel = page.SamplesPerPixel;
    SetResolution(tif, params);

    // A page much larger than the box asked for is reduced row by row.
    const int factor = ReductionFactor(int(page.Width), int(page.Height), box);
    TRowReducer reducer;
    bitmap.RemoveAlphaChannel();  // left from an earlier use of the bitmap
    if (factor > 1) {
        if (!reducer.Start(bitmap, int(page.Width), int(page.Height), factor, page.Alpha)) {
            progress.Fail("TIFF: not enough memory for the image");
            return;
        }
        params.SetWidth(bitmap.Width());
        params.SetHeight(bitmap.Height());
    } else if (!FitsDecodeBudget(page.Width, page.Height, 4)) {  // the picture and its alpha channel
        progress.Fail(TooLargeText(page.Width, page.Height), TOVErrorKind::TooLarge);
        return;
    } else if (!bitmap.Allocate(int(page.Width), int(page.Height), ov24RGB)) {
        progress.Fail("TIFF: not enough memory for the image");
        return;
    }
    TOVBitmap* alpha = nullptr;
    if (page.Alpha && factor == 1) {
        alpha = bitmap.AlphaChannel();
        if (!alpha || alpha->IsEmpty()) {
            progress.Fail("TIFF: not enough memory for the image");
            return;
        }
    }
    TRowTarget target(bitmap, alpha, factor > 1 ? &reducer : nullptr, page.Alpha, int(page.Width));
    bool complete = false;
    if (FastLayout(page)) complete = ReadFast(tif, page, target, progress);
    else if (const int colour = WideColourSamples(tif, page); colour > 0 && !RgbaReaderTakes(page))
        complete = ReadWide(tif, page, colour, target, progress);
    else complete = ReadGeneral(tif, page, target, progress);
    if (factor > 1) reducer.Finish();
    if (!handle.Error().empty()) progress.Fail("TIFF: " + handle.Error());
    else if (!complete) progress.Fail("TIFF: the picture data cannot be read");
    if (progress.Aborting()) return;

    if (params.TIFF_EnableAdjustOrientation && page.Orientation != ORIENTATION_TOPLEFT) {
        ApplyExifOrientation(bitmap, page.Orientation);
        params.SetWidth(bitmap.Width());
        params.SetHeight(bitmap.Height());
    }
}
