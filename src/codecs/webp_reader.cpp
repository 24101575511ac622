#include "codecs/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "codecs/exif_orientation.h"
#include "codecs/exif_reader.h"
#include "codecs/picture_limits.h"
#include "codecs/row_reducer.h"
#include "codecs/picture_rows.h"
#include "codecs/stream_bytes.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// Lossless WebP describes a flat area in very few bytes; more pixels a byte than this is no picture.
constexpr int64_t kPixelsPerByte = 4096;
// What a pixel costs in memory at most: a still, the picture, its alpha and a staging copy; an
// animation, libwebp's two canvases (the frame and the one disposed of) besides the picture and alpha.
constexpr int64_t kStillBytesPerPixel = 3 + 1 + 4;
constexpr int64_t kAnimationBytesPerPixel = 4 + 4 + 3 + 1;
// Bytes handed to the decoder between two looks at the abort flag (at least; an eighth of the file).
constexpr size_t kFeedStep = size_t(1) << 20;

std::string StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP: not enough memory for the image";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP: the data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP: a feature of this file is not supported";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP: the file is truncated";
    default: return "WebP: the file cannot be read";
    }
}

struct TIDecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct TDemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

void SetFacts(TIOParams& params, int width, int height, bool alpha, int frames) {
    params.ImageCount = frames;
    params.SetWidth(width);
    params.SetHeight(height);
    params.SourceWidth = width;
    params.SourceHeight = height;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = alpha ? 4 : 3;
}

// Makes bitmap a 24-bit picture of that size, with an alpha channel when the picture has one (a
// bitmap used before may still carry one). False after a failure was reported.
bool AllocatePicture(TOVBitmap& bitmap, int width, int height, bool hasAlpha, TOVBitmap*& alpha, TProgressRec& progress) {
    alpha = nullptr;
    if (bitmap.Allocate(width, height, ov24RGB)) {
        if (!hasAlpha) {
            bitmap.RemoveAlphaChannel();
            return true;
        }
        alpha = bitmap.AlphaChannel();
        if (alpha && !alpha->IsEmpty()) return true;
    }
    progress.Fail("WebP: not enough memory for the image");
    return false;
}

// A still picture, fed to libwebp's incremental decoder a step at a time so that a cancel stops
// it and a truncated file still shows the rows it holds. Without alpha the rows are decoded in
// place when the bitmap is one block; otherwise through a staging buffer.
// A picture much larger than the box asked for comes out of libwebp's own scaler, reduced.
void DecodeStill(const std::vector<uint8_t>& file, const WebPBitstreamFeatures& features, TOVBitmap& bitmap,
                 TIOParams& params, TAskedBox box, TProgressRec& progress) {
    const int factor = ReductionFactor(features.width, features.height, box);
    const int width = TRowReducer::ReducedSide(features.width, factor);
    const int height = TRowReducer::ReducedSide(features.height, factor);
    // Scaled or not, a lossless picture is decoded whole inside libwebp (4 bytes a pixel), and a
    // lossy one's alpha plane too (1 byte); the rest is the picture as it comes out.
    const int64_t inside = features.format == 2 ? 4 : features.has_alpha ? 1 : 0;
    const int64_t need = int64_t(features.width) * features.height * inside + int64_t(width) * height * kStillBytesPerPixel;
    if (need > DecodeBudgetBytes()) {  // a WebP's sides are below 2^14: no overflow
        progress.Fail(TooLargeText(features.width, features.height), TOVErrorKind::TooLarge);
        return;
    }
    const bool hasAlpha = features.has_alpha != 0;
    TOVBitmap* alpha = nullptr;
    if (!AllocatePicture(bitmap, width, height, hasAlpha, alpha, progress)) return;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        progress.Fail("WebP: the library does not match its headers");
        return;
    }
    config.output.is_external_memory = 1;
    if (factor > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
        params.SetWidth(width);
        params.SetHeight(height);
    }
    WebPRGBABuffer& out = config.output.u.RGBA;
    int64_t step = 0;
    uint8_t* block = hasAlpha ? nullptr : bitmap.RowBlock(step);
    const int bytesPerPixel = hasAlpha ? 4 : 3;
    // In huge pages when large: a 12-megapixel picture's 48 MB would otherwise cost about
    // 12,000 page faults, a tenth of its decode.
    TOVBlock stagingOwner;
    uint8_t* staging = nullptr;
    if (block) {
        config.output.colorspace = MODE_BGR;
        out.stride = int(std::llabs(step));
        out.size = size_t(out.stride) * size_t(height);
        out.rgba = step > 0 ? block : block + step * (height - 1);
        config.options.flip = step < 0;  // bottom-up rows
    } else {
        config.output.colorspace = hasAlpha ? MODE_BGRA : MODE_BGR;
        const size_t size = size_t(width) * bytesPerPixel * size_t(height);
        staging = AllocateBlock(int64_t(size), stagingOwner);
        if (!staging) {
            progress.Fail("WebP: not enough memory for the image");
            return;
        }
        out.rgba = staging;
        out.stride = width * bytesPerPixel;
        out.size = size;
    }
    std::unique_ptr<WebPIDecoder, TIDecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) {
        progress.Fail("WebP: not enough memory for the decoder");
        return;
    }

    const size_t feedStep = std::max(kFeedStep, file.size() / 8);
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    size_t fed = 0;
    int copied = 0;
    while (status == VP8_STATUS_SUSPENDED && fed < file.size() && !progress.Aborting()) {
        fed = std::min(file.size(), fed + feedStep);
        status = WebPIUpdate(decoder.get(), file.data(), fed);
        int lastY = 0;
        WebPIDecGetRGB(decoder.get(), &lastY, nullptr, nullptr, nullptr);
        lastY = std::clamp(lastY, 0, height);
        for (; !block && copied < lastY; ++copied) {
            const uint8_t* row = staging + size_t(copied) * size_t(out.stride);
            if (hasAlpha) BgraToBgrAlpha(row, bitmap.ScanLine(copied), alpha->ScanLine(copied), width);
            else std::memcpy(bitmap.ScanLine(copied), row, size_t(width) * 3);
        }
        progress.Progress(int(int64_t(lastY) * 100 / height));
    }
    if (!progress.Aborting() && status != VP8_STATUS_OK) progress.Fail(StatusText(status));
}

}  // namespace

// Frame n of an animation: the decoder goes on from the cached frame when it can, else from the
// first frame; the canvas is the decoder's own, copied out at the end.
class TWebPReading {
public:
    static void Run(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress);
    static void Animation(const std::vector<uint8_t>& file, const WebPBitstreamFeatures& features,
                     TOVWebPFrameCache& state, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
        if (!state.decoder_) {
            WebPAnimDecoderOptions options;
            if (!WebPAnimDecoderOptionsInit(&options)) {
                progress.Fail("WebP: the library does not match its headers");
                return;
            }
            options.color_mode = MODE_BGRA;
            options.use_threads = 0;
            const WebPData data{file.data(), file.size()};
            state.decoder_.reset(WebPAnimDecoderNew(&data, &options));
            state.index_ = -1;
            state.canvas_ = nullptr;
            if (!state.decoder_) {
                progress.Fail("WebP: the animation is truncated or damaged");
                return;
            }
        }
        WebPAnimDecoder* decoder = state.decoder_.get();
        WebPAnimInfo info;
        if (!WebPAnimDecoderGetInfo(decoder, &info) || info.frame_count == 0) {
            progress.Fail("WebP: the animation has no frames");
            return;
        }
        const int width = int(info.canvas_width), height = int(info.canvas_height);
        const int frames = int(info.frame_count);
        const bool hasAlpha = features.has_alpha != 0;
        SetFacts(params, width, height, hasAlpha, frames);
        params.WEBP_LoopCount = int32_t(info.loop_count);
        const int wanted = params.ImageIndex;
        if (wanted < 0 || wanted >= frames) {
            progress.Fail(ov::FormatText("WebP: the animation has no frame %d", wanted));
            return;
        }
        if (state.index_ > wanted) {
            WebPAnimDecoderReset(decoder);
            state.index_ = -1;
            state.canvas_ = nullptr;
        }
        const int first = state.index_;
        while (state.index_ < wanted) {
            if (progress.Aborting()) return;
            uint8_t* canvas = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) || !canvas) {
                // The decoder cannot go on from a broken frame: the next read starts again.
                WebPAnimDecoderReset(decoder);
                state.index_ = -1;
                state.canvas_ = nullptr;
                progress.Fail(ov::FormatText("WebP: frame %d of the animation is damaged", wanted));
                return;
            }
            ++state.index_;
            ++state.framesDecoded_;
            state.canvas_ = canvas;
            progress.Progress(int(int64_t(state.index_ - first) * 100 / (wanted - first)));
        }

        WebPIterator frame;
        if (WebPDemuxGetFrame(WebPAnimDecoderGetDemuxer(decoder), wanted + 1, &frame)) {
            params.WEBP_Delay = frame.duration;
            WebPDemuxReleaseIterator(&frame);
        }
        TOVBitmap* alpha = nullptr;
        if (!AllocatePicture(bitmap, width, height, hasAlpha, alpha, progress)) return;
        const size_t stride = size_t(width) * 4;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = state.canvas_ + stride * size_t(y);
            if (alpha) BgraToBgrAlpha(row, bitmap.ScanLine(y), alpha->ScanLine(y), width);
            else BgraToBgr(row, bitmap.ScanLine(y), width);
        }
    }
};

TOVWebPFrameCache::TOVWebPFrameCache() = default;
TOVWebPFrameCache::~TOVWebPFrameCache() = default;

void TOVWebPFrameCache::TDecoderDeleter::operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }

namespace {

// The EXIF chunk's facts into the parameters (phones write their orientation there); the chunk
// holds the TIFF structure, after an "Exif\0\0" header with some writers.
void TakeWebpExif(const std::vector<uint8_t>& file, TIOParams& params) {
    params.EXIF_HasEXIFData = false;
    params.EXIF_Orientation = 1;
    WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPDemuxer, TDemuxerDeleter> demuxer(WebPDemux(&data));
    if (!demuxer || !(WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk)) return;
    const uint8_t* tiff = chunk.chunk.bytes;
    size_t size = chunk.chunk.size;
    if (size >= 6 && std::memcmp(tiff, "Exif\0\0", 6) == 0) tiff += 6, size -= 6;
    TExifFacts facts;
    TakeExifFacts(tiff, size, params, facts);
    WebPDemuxReleaseChunkIterator(&chunk);
}

}  // namespace

void TWebPReading::Run(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
    params.WEBP_Delay = 0;
    params.WEBP_LoopCount = 0;
    const std::shared_ptr<TOVWebPFrameCache> cache = params.WEBP_FrameCache;
    // A playing view reads the same file again and again: the cache keeps its bytes and knows it by them.
    const bool sameFile = cache && cache->decoder_ && SameBytes(stream, cache->file_);
    std::vector<uint8_t> read;
    if (!sameFile) {
        try {
            read = ReadRest(stream);
        } catch (const std::bad_alloc&) {
            progress.Fail("WebP: not enough memory for the file");
            return;
        }
    }
    const std::vector<uint8_t>& file = sameFile ? cache->file_ : read;

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) {
        progress.Fail(StatusText(status));
        return;
    }
    // An animation's canvas need not be covered by its frames: a few bytes can name one of
    // gigapixels, which only the budget bounds. A still's pixels are all in the file.
    if (!features.has_animation &&
        !DeclaredSizeFits(features.width, features.height, int64_t(file.size()), kPixelsPerByte)) {
        progress.Fail(ov::FormatText("WebP: the declared size %d x %d is more than the file can hold", features.width,
                                     features.height));
        return;
    }
    if (features.has_animation && !FitsDecodeBudget(features.width, features.height, kAnimationBytesPerPixel)) {
        progress.Fail(TooLargeText(features.width, features.height), TOVErrorKind::TooLarge);
        return;
    }
    if (!features.has_animation) {
        TakeWebpExif(file, params);
        // Turned upright when the window asks, as a JPEG is: the box is the turned picture's.
        const int orientation = params.JPEG_EnableAdjustOrientation ? params.EXIF_Orientation : 1;
        TAskedBox box = AskedBox(params);
        if (orientation >= 5 && orientation <= 8) std::swap(box.Width, box.Height);
        SetFacts(params, features.width, features.height, features.has_alpha != 0, 1);
        DecodeStill(file, features, bitmap, params, box, progress);
        if (orientation > 1 && !progress.Aborting() && ApplyExifOrientation(bitmap, orientation)) {
            params.SetWidth(bitmap.Width());
            params.SetHeight(bitmap.Height());
            params.EXIF_Orientation = 1;
        }
        return;
    }
    if (!cache) {
        TOVWebPFrameCache once;
        Animation(file, features, once, bitmap, params, progress);
        return;
    }
    if (!sameFile) {
        cache->decoder_.reset();  // it points into the bytes about to be replaced
        cache->file_ = std::move(read);
        cache->index_ = -1;
        cache->canvas_ = nullptr;
    }
    Animation(cache->file_, features, *cache, bitmap, params, progress);
}

void WebpReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    TWebPReading::Run(stream, bitmap, params, progress);
}

int CountWebpFrames(TOVStream& stream) {
    std::vector<uint8_t> file;
    try {
        file = ReadRest(stream);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return 0;
    if (!features.has_animation) return 1;
    const WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPDemuxer, TDemuxerDeleter> demuxer(WebPDemux(&data));
    return demuxer ? int(WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT)) : 0;
}
