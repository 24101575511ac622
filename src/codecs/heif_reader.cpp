/*
 * Decodes one top-level image of a HEIF or AVIF file through libheif into 24-bit rows plus an
 * alpha channel. HeifReadProc builds a libheif context reading through a TOVHeifSource and picks
 * the image by index with ImageHandle. It checks the declared size against the file's bytes, fills
 * params and reads EXIF facts. Where a thumbnail is wanted, it may decode the smallest covering
 * thumbnail instead of the image. Decoding asks for interleaved 8-bit RGB or RGBA with progress
 * callbacks, and Deliver copies the result into the bitmap. Every failure ends through
 * progress.Fail.
 */
#include "codecs/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "codecs/exif_reader.h"
#include "codecs/heif_source.h"
#include "codecs/picture_limits.h"
#include "codecs/picture_rows.h"
#include "core/string_utils.h"
#include "image/embedded_thumbnail.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// libheif's limit on either side; libheif refuses larger pictures before decoding them.
constexpr int kMaxSide = 32768;
// HEVC and AV1 code a flat area in very few bytes; more pixels a byte than this is no picture.
constexpr int64_t kPixelsPerByte = 4096;
// An EXIF block larger than this is not read (cameras write a few dozen kilobytes).
constexpr size_t kMaxExifBytes = size_t(4) << 20;

// Deleters let unique_ptr release each libheif object on every return path.
struct TContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct THandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct TImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct TOptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using THandle = std::unique_ptr<heif_image_handle, THandleDeleter>;

// Falls back to a fixed text when libheif gives no message or an empty one.
std::string ErrorText(const heif_error& error) {
    return std::string("HEIF: ") + (error.message && *error.message ? error.message : "the file cannot be read");
}

// The date and the other EXIF facts; the orientation stays 1, for libheif has turned the picture
// by the file's own transformations, which the EXIF orientation only repeats.
void ReadExif(heif_image_handle* handle, TIOParams& params) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size <= 4 || size > kMaxExifBytes) return;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return;
    // Four bytes give the distance from their end to the TIFF header.
    const uint32_t skip = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    // Keeps the TIFF start inside the block: with size 100 the skip may be at most 96.
    if (skip > size - 4) return;
    TExifFacts facts;
    TakeExifFacts(block.data() + 4 + skip, size - 4 - skip, params, facts);
    params.EXIF_Orientation = 1;
}

// The smallest embedded thumbnail that covers the desired box; null when none does.
THandle CoveringThumbnail(heif_image_handle* primary, int boxWidth, int boxHeight, int width, int height) {
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0) return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    // listed may be fewer than count; only the IDs returned are tried.
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    THandle best;
    int64_t bestPixels = 0;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &raw).code != heif_error_Ok || !raw) continue;
        THandle thumb(raw);
        const int w = heif_image_handle_get_width(thumb.get()), h = heif_image_handle_get_height(thumb.get());
        if (!EmbeddedThumbnailCovers(w, h, width, height, boxWidth, boxHeight)) continue;
        // The first covering thumbnail is kept, then any with fewer pixels replaces it. THandle
        // releases each one that loses.
        if (!best || int64_t(w) * h < bestPixels) best = std::move(thumb), bestPixels = int64_t(w) * h;
    }
    return best;
}

// The top-level image the index names: 0 is the primary image, the others follow in file order.
heif_error ImageHandle(heif_context* context, int index, THandle& handle) {
    // For index > 0 the primary is removed from the top-level list and the rest are numbered from
    // 1. With top-level IDs [a, p, c] and primary p, index 1 names a and index 2 names c.
    heif_image_handle* raw = nullptr;
    heif_item_id primary = 0;
    heif_error error = heif_context_get_primary_image_ID(context, &primary);
    if (error.code != heif_error_Ok) return error;
    heif_item_id wanted = primary;
    if (index > 0) {
        const int count = heif_context_get_number_of_top_level_images(context);
        std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
        const int listed = heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count);
        ids.resize(size_t(std::max(listed, 0)));
        ids.erase(std::remove(ids.begin(), ids.end(), primary), ids.end());
        // The list holds ids.size() non-primary images, so the index may run from 1 to that size.
        if (size_t(index) > ids.size()) return {heif_error_Usage_error, heif_suberror_Unspecified, "no such image"};
        wanted = ids[size_t(index) - 1];
    }
    error = heif_context_get_image_handle(context, wanted, &raw);
    handle.reset(raw);
    return error;
}

// state holds the progress record and the maximum that StartProgress stored. Before that call, or
// with a maximum of 0, nothing is reported. With maximum 200 and done 50, this reports 25.
void ReportProgress(heif_progress_step, int done, void* data) {
    auto* state = static_cast<std::pair<TProgressRec*, int>*>(data);
    if (state->second > 0) state->first->Progress(std::clamp(done * 100 / state->second, 0, 100));
}
void StartProgress(heif_progress_step, int maximum, void* data) {
    static_cast<std::pair<TProgressRec*, int>*>(data)->second = maximum;
}

void Deliver(const heif_image* image, bool hasAlpha, TOVBitmap& bitmap, TProgressRec& progress) {
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    // Each row must hold width × 3 bytes, or width × 4 with alpha, before it can be converted.
    if (!pixels || width <= 0 || height <= 0 || stride < width * (hasAlpha ? 4 : 3)) {
        progress.Fail("HEIF: the decoder gave no picture");
        return;
    }
    if (!bitmap.Allocate(width, height, ov24RGB)) {
        progress.Fail("HEIF: not enough memory for the image");
        return;
    }
    if (!hasAlpha) bitmap.RemoveAlphaChannel();  // left from an earlier use of the bitmap
    TOVBitmap* alpha = hasAlpha ? bitmap.AlphaChannel() : nullptr;
    // With alpha the bitmap must supply a non-empty alpha channel, or the load fails.
    if (hasAlpha && (!alpha || alpha->IsEmpty())) {
        progress.Fail("HEIF: not enough memory for the image");
        return;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(stride) * size_t(y);
        if (alpha) RgbaToBgrAlpha(row, bitmap.ScanLine(y), alpha->ScanLine(y), width);
        else RgbToBgr(row, bitmap.ScanLine(y), width);
    }
}

}  // namespace

void HeifReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    // Setting the size below writes the desired size too: the caller's box is taken first.
    const int boxWidth = params.DesiredWidth, boxHeight = params.DesiredHeight;
    const bool thumbnailWanted = params.OTHER_GetThumbnail && boxWidth > 0 && boxHeight > 0;
    // libheif is initialised once per process, whichever thread reads first.
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    const std::unique_ptr<heif_context, TContextDeleter> context(heif_context_alloc());
    if (!context) {
        progress.Fail("HEIF: not enough memory");
        return;
    }
    // libheif rejects a picture with a side above kMaxSide before decoding it.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    TOVHeifSource source(stream);
    heif_error error = heif_context_read_from_reader(context.get(), &TOVHeifSource::Reader(), &source, nullptr);
    if (error.code != heif_error_Ok) {
        progress.Fail(ErrorText(error));
        return;
    }
    // At least 1, so a file that reports no top-level images still offers index 0, its primary.
    params.ImageCount = std::max(1, heif_context_get_number_of_top_level_images(context.get()));
    if (params.ImageIndex < 0 || params.ImageIndex >= params.ImageCount) {
        progress.Fail(ov::FormatText("HEIF: the file has no image %d", params.ImageIndex));
        return;
    }
    THandle handle;
    error = ImageHandle(context.get(), params.ImageIndex, handle);
    if (error.code != heif_error_Ok || !handle) {
        progress.Fail(ErrorText(error));
        return;
    }
    // Sizes after the file's rotation: what is shown.
    const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
    // The size is weighed against the file's byte count with kPixelsPerByte, before any memory is
    // spent on pixels.
    if (!DeclaredSizeFits(width, height, source.FileSize(), kPixelsPerByte)) {
        progress.Fail(ov::FormatText("HEIF: the declared size %d x %d is more than the file can hold", width, height));
        return;
    }
    params.SetWidth(width);
    params.SetHeight(height);
    params.SourceWidth = width;
    params.SourceHeight = height;
    // Deeper pictures still report at least 8 bits; decoding below converts them to 8 bits.
    params.BitsPerSample = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle.get()));
    if (params.ReadMetadata) ReadExif(handle.get(), params);

    THandle thumbnail;
    if (thumbnailWanted) thumbnail = CoveringThumbnail(handle.get(), boxWidth, boxHeight, width, height);
    // The thumbnail's pixels are decoded, while params keep the full picture's size set above.
    heif_image_handle* decoded = thumbnail ? thumbnail.get() : handle.get();
    const bool hasAlpha = heif_image_handle_has_alpha_channel(decoded) != 0;
    // Alpha is judged on the handle that is decoded, which may be the thumbnail.
    params.SamplesPerPixel = hasAlpha ? 4 : 3;
    if (progress.Aborting()) return;
    const int decodedWidth = heif_image_handle_get_width(decoded), decodedHeight = heif_image_handle_get_height(decoded);
    if (!FitsDecodeBudget(decodedWidth, decodedHeight, 8)) {  // libheif's picture, ours and its alpha
        progress.Fail(TooLargeText(width, height), TOVErrorKind::TooLarge);
        return;
    }

    const std::unique_ptr<heif_decoding_options, TOptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) {
        progress.Fail("HEIF: not enough memory");
        return;
    }
    // Shared by the two callbacks through progress_user_data; it must outlive heif_decode_image,
    // which it does as a local here.
    std::pair<TProgressRec*, int> state{&progress, 0};
    // 0 lets libheif apply the file's rotation and mirroring, which ReadExif relies on when it
    // sets orientation 1.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    options->start_progress = StartProgress;
    options->on_progress = ReportProgress;
    options->progress_user_data = &state;
    heif_image* raw = nullptr;
    error = heif_decode_image(decoded, &raw, heif_colorspace_RGB,
                              hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    // Owned before the error check, so a partial image is still released.
    const std::unique_ptr<heif_image, TImageDeleter> image(raw);
    if (error.code != heif_error_Ok || !image) {
        progress.Fail(ErrorText(error));
        return;
    }
    if (progress.Aborting()) return;
    Deliver(image.get(), hasAlpha, bitmap, progress);
    progress.Progress(100);
}
