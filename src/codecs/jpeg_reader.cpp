/*
 * Decodes a JPEG stream into a bitmap through TOVNativeJPEG and fills the I/O parameters with
 * size, colour space, resolution, saved markers and EXIF/XMP metadata. ReadJpeg may first divert
 * to ReadEmbeddedThumbnail. That function calls ReadJpeg again as a header-only pass, then returns
 * the EXIF thumbnail or a reduced decode. Otherwise ReadJpeg finds the start-of-image marker,
 * optionally collects the ICC profile, reads the header, chooses an output colour space and a
 * scale denominator, and reads rows while reporting progress. Ordinary failures go through
 * progress.Fail. Fatal libjpeg errors also throw EOVJpegException through RaiseJpegError. Nested
 * reads share params and restore the fields they change.
 */
#include "codecs/jpeg_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>

#include "codecs/picture_limits.h"
#include "codecs/cmyk_to_rgb.h"
#include "codecs/exif_orientation.h"
#include "codecs/exif_reader.h"
#include "codecs/jpeg_icc_scan.h"
#include "codecs/jpeg_native.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

constexpr int kSoiSearchLimit = 150;
constexpr int kThumbnailFallbackBox = 300;
// The number libjpeg 6b gives the unsupported-process error, shown whatever release is linked.
constexpr int kUnsupportedProcessNumber = 61;
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kXmpCompared = 24;
constexpr size_t kXmpMinimum = 30;

// Finds FF D8 FF at most kSoiSearchLimit bytes after the current position and moves there.
bool SeekStartOfImage(TOVStream& stream) {
    const int64_t start = stream.Position();
    // The window is three bytes longer than the limit, so a marker that begins exactly
    // kSoiSearchLimit bytes in still fits all three of its bytes.
    uint8_t window[kSoiSearchLimit + 3];
    const int64_t got = stream.Read(window, sizeof window);
    // A short stream narrows the search to what was actually read; fewer than three bytes never
    // match.
    for (int64_t i = 0; i + 2 < got; ++i) {
        if (window[i] == 0xFF && window[i + 1] == 0xD8 && window[i + 2] == 0xFF) {
            stream.SetPosition(start + i);
            return true;
        }
    }
    // On failure the stream goes back to where it was.
    stream.SetPosition(start);
    return false;
}

// Ends the read after a failed libjpeg call: Aborting is already set by the error manager.
[[noreturn]] void RaiseJpegError(TOVNativeJPEG& engine, TProgressRec& progress, TIOParams& params) {
    // The warnings are copied before the throw so the caller still gets them.
    params.JPEG_WarningCount = engine.WarningCount();
    params.JPEG_LastWarning = engine.LastWarning();
    const int code = engine.ErrorCode();
    const std::string text = code == JERR_SOF_UNSUPPORTED
                                 ? ov::FormatText("%s (#%d)", "Unsupported JPEG process", kUnsupportedProcessNumber)
                                 : ov::FormatText("JPEG Corrupted (#%d)", code + 1);
    progress.Fail(text);
    throw EOVJpegException(text);
}

bool StartsWith(const std::vector<uint8_t>& data, const char* text, size_t length) {
    return data.size() >= length && std::memcmp(data.data(), text, length) == 0;
}

// The EXIF thumbnail: a small JPEG inside the TIFF structure, turned upright.
std::shared_ptr<TOVBitmap> DecodeExifThumbnail(const uint8_t* data, size_t size, int orientation) {
    // The thumbnail is read from memory with its own progress record and aborting flag, so its
    // failure never stops the outer read.
    TOVMemoryViewStream stream(data, int64_t(size));
    auto thumbnail = std::make_shared<TOVBitmap>();
    TIOParams scratch;
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.AbortingFlag = &aborting;
    TJpegReadOptions options;
    // Without metadata the nested read never reaches ReadExif, so no thumbnail inside the
    // thumbnail is looked for.
    options.ScanICC = false;
    options.ReadMetadata = false;
    try {
        ReadJpeg(stream, *thumbnail, scratch, progress, options);
    } catch (const EOVJpegException&) {
        return nullptr;
    }
    // A read that stops without throwing leaves the flag set or the bitmap empty; either case
    // gives no thumbnail.
    if (aborting || thumbnail->IsEmpty()) return nullptr;
    ApplyExifOrientation(*thumbnail, orientation);
    return thumbnail;
}

// Takes the facts of the first EXIF block; answers whether orientation correction applies.
void ReadExif(const std::vector<uint8_t>& app1, TIOParams& params, bool jfifDensityIsOneByOne) {
    // Skips the six bytes in front of the TIFF data. The caller guarantees more than six bytes, so
    // size is at least 1.
    const uint8_t* tiff = app1.data() + 6;
    const size_t size = app1.size() - 6;
    TExifFacts facts;
    if (!TakeExifFacts(tiff, size, params, facts)) return;
    if (facts.ThumbnailLength)
        params.EXIF_Bitmap = DecodeExifThumbnail(tiff + facts.ThumbnailOffset, facts.ThumbnailLength, facts.Orientation);
    // EXIF resolution replaces the JFIF values only when JFIF declares a density of 1 by 1.
    if (jfifDensityIsOneByOne) {
        // Unit 3 means per centimetre. Truncation applies: 118.12 per cm gives 300 dpi, but 118.11
        // gives 299.
        const double unit = facts.ResolutionUnit == 3 ? 2.54 : 1.0;
        params.DpiX = int32_t(std::trunc(facts.XResolution * unit));
        params.DpiY = int32_t(std::trunc(facts.YResolution * unit));
    }
}

void ReadMetadataMarkers(jpeg_decompress_struct& info, TIOParams& params) {
    const bool densityOneByOne = info.X_density == 1 && info.Y_density == 1;
    bool exifSeen = false, xmpSeen = false;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        const std::vector<uint8_t> data(m->data, m->data + m->data_length);
        // Only the first EXIF block and the first XMP block are used; later ones are skipped.
        if (!exifSeen && StartsWith(data, "Exif", 4) && data.size() > 6) {
            exifSeen = true;
            ReadExif(data, params, densityOneByOne);
        } else if (!xmpSeen && data.size() >= kXmpMinimum && StartsWith(data, kXmpNamespace, kXmpCompared)) {
            // The XMP packet starts after the first zero byte. A block without a zero byte is
            // ignored, and xmpSeen stays false, so a later block can still match.
            const auto zero = std::find(data.begin(), data.end(), 0);
            if (zero != data.end()) {
                xmpSeen = true;
                params.XMP_Info.assign(zero + 1, data.end());
            }
        }
    }
}

void CopyMarkers(jpeg_decompress_struct& info, TIOParams& params) {
    params.JPEG_MarkerList.clear();  // a header pass may have filled it already
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        // The first APP0 marker is left out of the list; any later APP0 markers are kept.
        if (m->marker == JPEG_APP0 && firstApp0) {
            firstApp0 = false;
            continue;
        }
        params.JPEG_MarkerList.push_back(TIOJPEGMarker{uint8_t(m->marker), {m->data, m->data + m->data_length}});
    }
}

int ScaleDenominator(const TIOParams& params, int width, int height) {
    switch (params.JPEG_Scale) {
    // Only AUTOCALC looks at the desired size; any other setting not listed here means full size.
    case ioJPEG_AUTOCALC: return ChooseJpegScale(width, height, params.DesiredWidth, params.DesiredHeight);
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    default: return 1;
    }
}

// Header only with metadata, to learn whether an EXIF thumbnail can replace the decode.
int ReadEmbeddedThumbnail(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                          const TJpegReadOptions& options, bool& done) {
    done = false;
    const int64_t start = stream.Position();
    const int32_t desiredWidth = params.DesiredWidth, desiredHeight = params.DesiredHeight;
    params.EXIF_Bitmap.reset();
    // Cleared during the nested reads and set back to true on every way out, including exceptions.
    params.JPEG_GetThumbnail = false;
    TJpegReadOptions header = options;
    header.HeaderOnly = true;
    // Forced on because the thumbnail can only come from EXIF, although params.ReadMetadata can
    // still veto it.
    header.ReadMetadata = true;
    try {
        ReadJpeg(stream, bitmap, params, progress, header);
    } catch (...) {
        params.JPEG_GetThumbnail = true;
        throw;
    }
    params.JPEG_GetThumbnail = true;
    // A header pass that failed without throwing ends the whole read.
    if (progress.Aborting()) {
        done = true;
        return 0;
    }
    // The height of the thumbnail is returned as the number of rows read.
    if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
        bitmap.Assign(*params.EXIF_Bitmap);
        done = true;
        return bitmap.Height();
    }
    // Rewinds so the next pass reads the file from the same start.
    stream.SetPosition(start);
    // With no EXIF thumbnail, a full-size request becomes a decode reduced to fit 300 by 300. For
    // example, 4000 by 3000 fits as 300 by 225, and 4000/8 = 500 and 3000/8 = 375 still cover
    // that, so the denominator is 8.
    if (params.JPEG_Scale == ioJPEG_FULLSIZE) {
        const TIOJPEGScale scale = params.JPEG_Scale;
        params.JPEG_Scale = ioJPEG_AUTOCALC;
        params.DesiredWidth = kThumbnailFallbackBox;
        params.DesiredHeight = kThumbnailFallbackBox;
        // Cleared so this full pixel read does not come back into this function.
        params.JPEG_GetThumbnail = false;
        int rows = 0;
        try {
            rows = ReadJpeg(stream, bitmap, params, progress, options);
        } catch (...) {
            params.JPEG_Scale = scale;
            params.JPEG_GetThumbnail = true;
            throw;
        }
        params.JPEG_Scale = scale;
        params.JPEG_GetThumbnail = true;
        // Reports the source size rather than the reduced bitmap's size.
        params.SetWidth(params.SourceWidth);
        params.SetHeight(params.SourceHeight);
        done = true;
        return rows;
    }
    // The header pass wrote the full size into the desired size; the scale choice needs the caller's.
    params.DesiredWidth = desiredWidth;
    params.DesiredHeight = desiredHeight;
    // Returning 0 with done false lets ReadJpeg go on with a normal decode.
    return 0;
}

// Sets how rows reach the bitmap: the pixel format to allocate and whether each row first passes
// through a CMYK buffer.
struct TRowPlan {
    TOVPixelFormat Format = ov24RGB;
    bool ConvertCMYK = false;  // decode into a buffer, then CMYK to blue, green, red
};

}  // namespace

// Scales both sides by the smaller of the two ratios and rounds. For example, 1000 by 500 into 300
// by 300 gives f = 0.3 and a size of 300 by 150. A non-positive image size returns the box itself,
// raised to at least 1.
TFitSize FitInto(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0) return {std::max(1, boxWidth), std::max(1, boxHeight)};
    const double f = std::min(double(boxHeight) / height, double(boxWidth) / width);
    TFitSize fit;
    // The min keeps rounding from pushing a side past the box.
    fit.Width = std::max(1, int(std::min<double>(boxWidth, std::nearbyint(width * f))));
    fit.Height = std::max(1, int(std::min<double>(boxHeight, std::nearbyint(height * f))));
    return fit;
}

// Tries 8, then 4, then 2, and returns the first whose reduced image still covers the fitted size.
// For example, 1600 by 1200 into 400 by 400 fits as 400 by 300: 8 gives 200, which fails, and 4
// gives 400 by 300, so the answer is 4.
int ChooseJpegScale(int imageWidth, int imageHeight, int desiredWidth, int desiredHeight) {
    if (desiredWidth <= 0 || desiredHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return 1;
    const TFitSize fit = FitInto(imageWidth, imageHeight, desiredWidth, desiredHeight);
    for (int e : {8, 4, 2})
        if (imageWidth / e >= fit.Width && imageHeight / e >= fit.Height) return e;
    return 1;
}

int ReadJpeg(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress,
             const TJpegReadOptions& options) {
    // Thumbnail handling applies only to a pixel read. Its own header pass sets HeaderOnly, which
    // keeps it from coming back here.
    if (params.JPEG_GetThumbnail && !options.HeaderOnly) {
        bool done = false;
        const int rows = ReadEmbeddedThumbnail(stream, bitmap, params, progress, options, done);
        if (done) return rows;
    }

    params.JPEG_WarningCount = 0;
    params.JPEG_LastWarning = 0;
    // Skips up to kSoiSearchLimit leading bytes and leaves the stream at FF D8 FF for both the ICC
    // scan and libjpeg.
    if (!SeekStartOfImage(stream)) {
        progress.Fail("Not a JPEG stream");
        return 0;
    }
    // The scan puts the position back, so libjpeg still starts at the marker.
    if (options.ScanICC) params.ICC_Profile = ScanJpegIccProfile(stream);

    // The engine lives in this frame, so a throw from RaiseJpegError unwinds through its
    // destructor and releases libjpeg.
    TOVNativeJPEG engine(stream, progress);
    if (!engine.Created()) RaiseJpegError(engine, progress, params);
    if (progress.Aborting()) return 0;
    if (!engine.ReadHeader()) RaiseJpegError(engine, progress, params);
    jpeg_decompress_struct& info = engine.Info();

    // Unit 2 means dots per centimetre: 28 gives trunc(71.12) = 71. Every other unit value is
    // copied unchanged.
    if (info.density_unit == 2) {
        params.DpiX = int32_t(std::trunc(info.X_density * 2.54));
        params.DpiY = int32_t(std::trunc(info.Y_density * 2.54));
    } else {
        params.DpiX = info.X_density;
        params.DpiY = info.Y_density;
    }
    // The markers are copied on header-only passes too.
    CopyMarkers(info, params);
    bool orient = false;
    if (options.ReadMetadata && params.ReadMetadata) {
        ReadMetadataMarkers(info, params);
        // Orientation is applied only on a pixel read that has EXIF data and the adjust switch
        // turned on.
        orient = params.EXIF_HasEXIFData && params.JPEG_EnableAdjustOrientation && !options.HeaderOnly;
    }
    if (progress.Aborting()) return 0;

    params.ImageCount = 1;
    params.BitsPerSample = 8;
    TRowPlan plan;
    // Gray and colour files are asked for as BGR, so rows go straight into the 24-bit bitmap.
    // KeepRaw and native gray leave libjpeg's default output.
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        params.JPEG_SourceColorSpace = 1, params.SamplesPerPixel = 1;
        if (options.NativePixelFormat) plan.Format = ov8g;
        else info.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_RGB:
        params.JPEG_SourceColorSpace = 0, params.SamplesPerPixel = 3;
        if (!options.KeepRaw) info.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_YCbCr:
        params.JPEG_SourceColorSpace = 2, params.SamplesPerPixel = 3;
        if (!options.KeepRaw) info.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        params.JPEG_SourceColorSpace = info.jpeg_color_space == JCS_CMYK ? 3 : 4;
        params.SamplesPerPixel = 4;
        // CMYK and YCCK files are both delivered as four CMYK samples per pixel.
        info.out_color_space = JCS_CMYK;
        if (options.NativePixelFormat) plan.Format = ovCMYK;
        else plan.ConvertCMYK = true;
        break;
    default:
        // libjpeg would deliver as many samples as the file has components: no pixel format holds them.
        progress.Fail("Unsupported JPEG colour space");
        return 0;
    }
    // Any setting other than IFAST or FLOAT uses the slow integer method.
    info.dct_method = params.JPEG_DCTMethod == ioJPEG_IFAST   ? JDCT_IFAST
                      : params.JPEG_DCTMethod == ioJPEG_FLOAT ? JDCT_FLOAT
                                                              : JDCT_ISLOW;
    params.JPEG_IsProgressive = jpeg_has_multiple_scans(&info);
    params.SourceWidth = int32_t(info.image_width);
    params.SourceHeight = int32_t(info.image_height);

    const int denominator = ScaleDenominator(params, int(info.image_width), int(info.image_height));
    info.scale_num = 1;
    // Output is the image size divided by the denominator, rounded up by libjpeg; for example,
    // 4000 wide at 8 gives 500.
    info.scale_denom = unsigned(denominator);
    params.JPEG_AppliedScale = denominator;

    // Header-only reports the unscaled size and stops before any pixels are decoded.
    if (options.HeaderOnly) {
        params.SetWidth(int32_t(info.image_width));
        params.SetHeight(int32_t(info.image_height));
        params.JPEG_WarningCount = engine.WarningCount();
        params.JPEG_LastWarning = engine.LastWarning();
        return 0;
    }
    if (!engine.StartDecompress()) RaiseJpegError(engine, progress, params);
    if (progress.Aborting()) {
        engine.AbortDecompress();
        return 0;
    }
    // The output size is only known after jpeg_start_decompress has applied the scale.
    const int width = int(info.output_width), height = int(info.output_height);
    params.SetWidth(width);
    params.SetHeight(height);
    // An image too large for the decode budget is aborted before the bitmap is allocated.
    if (!FitsDecodeBudget(width, height, 4)) {
        engine.AbortDecompress();
        progress.Fail(TooLargeText(width, height), TOVErrorKind::TooLarge);
        return 0;
    }
    if (!bitmap.Allocate(width, height, plan.Format)) {
        engine.AbortDecompress();
        progress.Fail("Not enough memory for the image");
        return 0;
    }
    // A negative LinesToRead reads every row. For example, 50 on a 480-row image stops after 50
    // rows.
    const int wanted = options.LinesToRead < 0 ? height : std::min(options.LinesToRead, height);
    std::vector<uint8_t> buffer;
    // One row of four samples per pixel, converted into the bitmap row after each read.
    if (plan.ConvertCMYK) buffer.resize(size_t(width) * 4);

    int rows = 0, lastPercent = -1;
    while (rows < wanted && !progress.Aborting()) {
        uint8_t* target = bitmap.ScanLine(rows);
        if (!engine.ReadScanline(plan.ConvertCMYK ? buffer.data() : target)) {
            // Only a failure with Aborting set and no fatal code recorded counts as a stop; every
            // other failure is raised.
            if (progress.Aborting() && engine.ErrorCode() < 0) break;  // stopped by the caller
            RaiseJpegError(engine, progress, params);
        }
        if (plan.ConvertCMYK) ConvertCMYKToBGR(buffer.data(), target, width, options.InvertCMYK);
        ++rows;
        // The percentage is measured against the full output height, so a capped read ends below
        // 100; for example, row 240 of 480 gives 50. A report is sent only when the whole number
        // changes.
        const int percent = int(int64_t(rows) * 100 / height);
        if (percent != lastPercent) {
            lastPercent = percent;
            progress.Progress(percent);
        }
    }
    if (rows < wanted) progress.Fail("Incomplete JPEG image");

    // libjpeg's finish call expects every row to have been read, so a partial read is aborted
    // instead.
    if (progress.Aborting() || rows < height) engine.AbortDecompress();
    else if (!engine.FinishDecompress()) RaiseJpegError(engine, progress, params);
    params.JPEG_WarningCount = engine.WarningCount();
    params.JPEG_LastWarning = engine.LastWarning();
    // Orientation is applied after decoding. The sizes follow the rotated bitmap, and orientation
    // is reset to 1 so it is not applied a second time.
    if (orient) {
        ApplyExifOrientation(bitmap, params.EXIF_Orientation);
        params.SetWidth(bitmap.Width());
        params.SetHeight(bitmap.Height());
        params.EXIF_Orientation = 1;
    }
    return rows;
}

// Only NativePixelFormat is taken from the front end; the preview flag is not used.
void JpegReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    TJpegReadOptions options;
    options.NativePixelFormat = params.NativePixelFormat;
    ReadJpeg(stream, bitmap, params, progress, options);
}
