/*
 * Turns a picture file, an archive item or a stream into a thumbnail bitmap fitted to the
 * request's box. Each route calls Prepare to set up the reader from the request, then loads. When
 * the reader used an embedded thumbnail too small for the box, it loads again with embedded
 * thumbnails off. Finish then checks what the reader holds, records the original size and EXIF
 * date, and resamples colour and alpha into the box. FitToBox refits a bitmap that has already
 * been made, for a box other than the one it was made for.
 */
#include "thumbnails/thumbnail_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "archive/archive_catalog.h"
#include "platform/exceptions.h"
#include "core/file_format_registry.h"
#include "image/embedded_thumbnail.h"
#include "image/file_types.h"
#include "image/format_detection.h"
#include "image/resample.h"

namespace {

// Finish reports a picture narrower or lower than this as failed, not as a thumbnail.
constexpr int kMinimumSide = 2;  // smaller pictures count as failed

// The size that fits the box with the picture's proportions, never enlarged.
void FittedSize(int width, int height, int boxWidth, int boxHeight, int& outWidth, int& outHeight) {
    outWidth = width, outHeight = height;
    // A picture that already fits is kept at its own size; enlarging is left to TargetSize.
    if (width <= boxWidth && height <= boxHeight) return;
    // For example, 4000x3000 into 256x256 gives scale min(0.064, 0.0853) = 0.064, so 256x192. The
    // max(1, …) keeps a very thin picture from rounding to zero.
    const double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
    outWidth = std::max(1, int(width * scale + 0.5));
    outHeight = std::max(1, int(height * scale + 0.5));
}

// The thumbnail's size for a picture of this size: fitted into the box, enlarged when asked.
void TargetSize(int width, int height, const TOVThumbRequest& request, int& outWidth, int& outHeight) {
    FittedSize(width, height, request.BoxWidth, request.BoxHeight, outWidth, outHeight);
    // Enlarging happens only when both sides are under the box. For example, 100x50 into 256x256
    // gives scale 2.56, so 256x128. The min clamps rounding that would pass the box.
    if (request.Enlarge && width < request.BoxWidth && height < request.BoxHeight) {
        const double scale = std::min(double(request.BoxWidth) / width, double(request.BoxHeight) / height);
        outWidth = std::max(1, std::min(request.BoxWidth, int(std::nearbyint(width * scale))));
        outHeight = std::max(1, std::min(request.BoxHeight, int(std::nearbyint(height * scale))));
    }
}

}  // namespace

std::shared_ptr<const TOVBitmap> FitToBox(std::shared_ptr<const TOVBitmap> picture, const TOVThumbRequest& request) {
    // Null or empty input gives null, which callers treat as a failure.
    if (!picture || picture->Width() < 1 || picture->Height() < 1) return nullptr;
    int width = 0, height = 0;
    TargetSize(picture->Width(), picture->Height(), request, width, height);
    // The same shared bitmap is returned when no resampling is needed.
    if (width == picture->Width() && height == picture->Height()) return picture;
    auto fitted = std::make_shared<TOVBitmap>();
    fitted->SetLocation(ovMemory);
    // On an allocation failure the half-built picture is dropped and null is returned, here and
    // for the alpha below.
    if (!fitted->Allocate(width, height, ov24RGB)) return nullptr;
    Resample(*picture, *fitted, rfFastLinear);
    if (const TOVBitmap* alpha = picture->ExistingAlphaChannel()) {
        auto smallAlpha = std::make_unique<TOVBitmap>();
        smallAlpha->SetLocation(ovMemory);
        if (!smallAlpha->Allocate(width, height, ov8g)) return nullptr;
        Resample(*alpha, *smallAlpha, rfFastLinear);
        fitted->SetAlphaChannel(std::move(smallAlpha));
    }
    return fitted;
}

// Unknown types and ZIP files are refused, as is any format with no read procedure.
bool IsThumbnailCandidate(const std::string& name) {
    const TFileType kind = FixedFileTypeOfName(name, false, false);
    if (kind == 0 || kind == ftZIP) return false;
    const TOVFileFormatInfo* info = FormatInfoOfType(kind);
    return info && info->ReadProc;
}

TDateTime ParseExifDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Only the form "YYYY:MM:DD HH:MM:SS" parses; anything else, or out-of-range fields, gives 0.
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return 0;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return 0;
    // A leap second of 60 passes the check and is clamped to 59 here.
    return EncodeDateTime(year, month, day, hour, minute, std::min(second, 59));
}

void TOVThumbnailMaker::Prepare(const TOVThumbRequest& request) {
    TIOParams& params = io_.Params();
    params.ImageIndex = 0;
    params.SetDesiredSize(request.BoxWidth, request.BoxHeight, request.AllowEmbedded);
    params.SetEmbeddedThumbnails(request.AllowEmbedded);
    params.SetAdjustOrientation(request.AdjustOrientation);
    params.ReadMetadata = true;  // the EXIF date and orientation
}

// An embedded thumbnail serves only when it covers the box; a smaller one means a real decode.
bool TOVThumbnailMaker::EmbeddedTooSmall(const TOVThumbRequest& request) {
    const TOVBitmap& picture = *io_.Bitmap();
    const TIOParams& params = io_.Params();
    // This is false when no embedded bitmap was used or the source size is unknown, so the first
    // load stands.
    if (!request.AllowEmbedded || !params.EXIF_Bitmap || params.SourceWidth <= 0 || params.SourceHeight <= 0) return false;
    return !EmbeddedThumbnailCovers(picture.Width(), picture.Height(), params.SourceWidth, params.SourceHeight,
                                    request.BoxWidth, request.BoxHeight);
}

TOVThumbResult TOVThumbnailMaker::FromFile(const TOVThumbRequest& request, const std::string& fileName) {
    bool loaded = false;
    try {
        Prepare(request);
        loaded = io_.LoadFromFile(fileName);
        // The second load needs Prepare again, because the reader's parameters must change to a
        // full decode.
        if (loaded && EmbeddedTooSmall(request)) {
            TOVThumbRequest full = request;
            full.AllowEmbedded = false;
            Prepare(full);
            loaded = io_.LoadFromFile(fileName);
        }
    } catch (const std::exception& error) {
        TOVThumbResult failed;
        failed.Error = TOVError::From(error);
        return failed;
    }
    return Finish(request, loaded);
}

TOVThumbResult TOVThumbnailMaker::FromEntry(const TOVThumbRequest& request, const TOVEntryHandle& entry) {
    TOVMemoryStream data;
    TOVThumbResult result;
    result.Entry = entry;
    result.PasswordGeneration = entry.Catalog ? entry.Catalog->PasswordGeneration() : 0;
    // The result carries the entry and the password generation even when it fails.
    if (!entry.IsItem()) {
        result.Error = {TOVErrorKind::Damaged, "No such item in the archive"};
        return result;
    }
    result.Error = entry.Catalog->ExtractItem(entry.Item, data);
    if (result.Error.Failed()) return result;
    // Extraction leaves the stream at its end.
    data.Seek(0, TSeekOrigin::soBeginning);
    result = FromMemory(request, data, entry.ItemName());
    // FromMemory builds a new result, so the entry has to be set again.
    result.Entry = entry;
    return result;
}

TOVThumbResult TOVThumbnailMaker::FromMemory(const TOVThumbRequest& request, TOVStream& data,
                                             const std::string& itemName) {
    Prepare(request);
    // Every retry reads from this position; the stream need not start at 0.
    const int64_t start = data.Position();
    TFileType kind = FixedFileTypeOfName(itemName, false, false);
    if (kind == ftZIP) {
        TOVThumbResult failed;
        failed.Error = TOVError(TOVErrorKind::Unsupported, "An archive inside an archive is not opened: " + itemName);
        return failed;
    }
    bool loaded = false;
    try {
        loaded = io_.LoadFromStream(data, kind);
        // Known by its name first; a picture whose name says otherwise is known by its content.
        if (!loaded && kind != 0 && !abort_) {
            data.Seek(start, TSeekOrigin::soBeginning);
            const TFileType byContent = DetectStreamFormat(data);
            data.Seek(start, TSeekOrigin::soBeginning);
            // The type found by content is used only when it differs from the name's type and is
            // not an archive.
            if (byContent != 0 && byContent != kind && byContent != ftZIP) {
                kind = byContent;
                loaded = io_.LoadFromStream(data, kind);
            }
        }
        if (loaded && EmbeddedTooSmall(request)) {
            TOVThumbRequest full = request;
            full.AllowEmbedded = false;
            Prepare(full);
            data.Seek(start, TSeekOrigin::soBeginning);
            loaded = io_.LoadFromStream(data, kind);
        }
    } catch (const std::exception& error) {
        TOVThumbResult failed;
        failed.Error = TOVError::From(error);
        return failed;
    }
    return Finish(request, loaded);
}

TOVThumbResult TOVThumbnailMaker::Finish(const TOVThumbRequest& request, bool loaded) {
    TOVThumbResult result;
    TOVBitmap& picture = *io_.Bitmap();
    if (!loaded || picture.Width() < kMinimumSide || picture.Height() < kMinimumSide) {
        // An abort is checked first, so that a stopped decode reads as Cancelled rather than as
        // damage.
        if (abort_) result.Error = TOVError(TOVErrorKind::Cancelled, "Cancelled");
        else if (io_.LastError().empty()) result.Error = TOVError(TOVErrorKind::Damaged, "The picture could not be read");
        else result.Error = TOVError(io_.LastErrorKind(), io_.LastError());
        return result;
    }
    const TIOParams& params = io_.Params();
    // The reader's source size is used when it has one (a scaled or embedded load); otherwise the
    // bitmap's own size.
    result.OriginalWidth = params.SourceWidth > 0 ? params.SourceWidth : picture.Width();
    result.OriginalHeight = params.SourceHeight > 0 ? params.SourceHeight : picture.Height();
    // A turned picture is reported in its turned size (the reader has turned it by then).
    if (request.AdjustOrientation && (picture.Width() > picture.Height()) != (result.OriginalWidth > result.OriginalHeight))
        std::swap(result.OriginalWidth, result.OriginalHeight);
    result.ExifDate = ParseExifDate(params.EXIF_DateTimeOriginal);

    int width = 0, height = 0;
    TargetSize(picture.Width(), picture.Height(), request, width, height);
    auto thumbnail = std::make_shared<TOVBitmap>();
    thumbnail->SetLocation(ovMemory);
    // No resampling is needed, so the picture is taken over as it is.
    if (width == picture.Width() && height == picture.Height()) {
        thumbnail->Assign(picture);
    } else {
        // The colour is made 24-bit RGB to match the thumbnail. The alpha is taken off so that it
        // is resampled on its own.
        if (picture.PixelFormat() != ov24RGB) picture.SetPixelFormat(ov24RGB);
        std::unique_ptr<TOVBitmap> alpha = picture.DetachAlphaChannel();
        if (!thumbnail->Allocate(width, height, ov24RGB)) {
            result.Error = TOVError(TOVErrorKind::OutOfMemory, "Not enough memory for the thumbnail");
            return result;
        }
        Resample(picture, *thumbnail, rfFastLinear);
        if (alpha) {
            auto smallAlpha = std::make_unique<TOVBitmap>();
            smallAlpha->SetLocation(ovMemory);
            // If the alpha cannot be allocated, the thumbnail is still delivered, only without
            // transparency.
            if (smallAlpha->Allocate(width, height, ov8g)) {
                Resample(*alpha, *smallAlpha, rfFastLinear);
                thumbnail->SetAlphaChannel(std::move(smallAlpha));
            }
        }
    }
    result.Bitmap = std::move(thumbnail);
    return result;
}
