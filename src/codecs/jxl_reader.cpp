/*
 * Decodes JPEG XL through libjxl into a 24-bit bitmap with an optional alpha plane, one chosen
 * frame per call. JxlReadProc reads the whole stream into a TState. A TOVJxlFrameCache can keep
 * that state, with its live decoder, between calls, so a later call for a following frame
 * continues where the last one stopped. TJxlReading::Run drives the decoder's events. Feed hands
 * the file over in pieces, TakeBasicInfo checks and publishes the size, TakeColour chooses the
 * output profile, SetOutput supplies the pixel buffer, and Deliver converts the pixels, reducing
 * them for a thumbnail box. Fail and a stop both drop the decoder, so the next call starts over.
 */
#include "codecs/jxl_reader.h"

#include <jxl/decode.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "codecs/picture_limits.h"
#include "codecs/picture_rows.h"
#include "codecs/row_reducer.h"
#include "codecs/stream_bytes.h"
#include "core/string_utils.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// The file goes to libjxl this many bytes at a time: between pieces a cancel is seen.
constexpr size_t kPiece = size_t(256) << 10;
// Modular coding stores a flat area in next to nothing; more pixels a byte than this is no picture.
constexpr int64_t kPixelsPerByte = 4096;
// libjxl keeps its own planes of 32-bit floats besides the 8-bit output and the bitmap.
constexpr int64_t kBytesPerPixel = 24;

// Lets unique_ptr release libjxl's decoder and its thread runner through their own destroy
// functions.
struct TDecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct TRunnerDeleter {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

}  // namespace

// Everything one decode needs across calls. A cache owns one, and a call without a cache uses a
// local one. Members are destroyed in reverse order, so Decoder goes before Runner.
struct TOVJxlFrameCache::TState {
    std::vector<uint8_t> File;
    std::unique_ptr<void, TRunnerDeleter> Runner;  // outlives the decoder that uses it
    std::unique_ptr<JxlDecoder, TDecoderDeleter> Decoder;
    size_t Fed = 0;  // bytes of File given to the decoder
    int Next = 0;    // the frame the decoder delivers next
    JxlBasicInfo Info{};
    bool HaveInfo = false;
    int Frames = 0;  // of the file, counted once
    int FramesDecoded = 0;
    std::vector<uint8_t> Pixels;  // the decoder's output: red, green, blue (and alpha) rows
};

TOVJxlFrameCache::TOVJxlFrameCache() : state_(std::make_unique<TState>()) {}
TOVJxlFrameCache::~TOVJxlFrameCache() = default;
int TOVJxlFrameCache::FramesDecoded() const { return state_->FramesDecoded; }

namespace {

// Runs a separate decoder over the whole file. It subscribes only to basic info and frame headers,
// so no pixels are produced, and each JXL_DEC_FRAME counts one frame. The input is closed, so a
// cut file ends on an error status and returns the count so far. A failed creation or subscription
// gives 0.
int CountFrames(const std::vector<uint8_t>& file) {
    const std::unique_ptr<JxlDecoder, TDecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS)
        return 0;
    JxlDecoderSetInput(decoder.get(), file.data(), file.size());
    JxlDecoderCloseInput(decoder.get());
    int frames = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_FRAME) ++frames;
        else if (status == JXL_DEC_SUCCESS) return frames;
        else if (status != JXL_DEC_BASIC_INFO) return frames;  // damaged or cut: the frames seen so far
    }
}

}  // namespace

class TJxlReading {
public:
    TJxlReading(TOVJxlFrameCache::TState& state, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress)
        : s_(state), bitmap_(bitmap), params_(params), progress_(progress) {}

    void Run(TAskedBox box);

private:
    bool Start(bool progressive, bool threads);
    bool Feed();
    bool TakeBasicInfo();
    void TakeColour();
    bool SetOutput();
    void Deliver(int factor);
    bool Fail(const std::string& reason, TOVErrorKind kind = TOVErrorKind::Damaged) {
        progress_.Fail("JPEG XL: " + reason, kind);
        s_.Decoder.reset();  // a decoder that failed cannot go on
        return false;
    }
    // Orientations 5 to 8 swap the axes, so width and height here follow the picture as delivered.
    int Width() const { return int(s_.Info.orientation > 4 ? s_.Info.ysize : s_.Info.xsize); }
    int Height() const { return int(s_.Info.orientation > 4 ? s_.Info.xsize : s_.Info.ysize); }
    bool Alpha() const { return s_.Info.alpha_bits > 0; }

    TOVJxlFrameCache::TState& s_;
    TOVBitmap& bitmap_;
    TIOParams& params_;
    TProgressRec& progress_;
};

bool TJxlReading::Start(bool progressive, bool threads) {
    s_.Decoder.reset(JxlDecoderCreate(nullptr));
    if (!s_.Decoder) return Fail("not enough memory", TOVErrorKind::OutOfMemory);
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE;
    // Progression events are asked for only when an early partial picture may be taken.
    if (progressive) events |= JXL_DEC_FRAME_PROGRESSION;
    JxlDecoder* decoder = s_.Decoder.get();
    if (JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
        return Fail("the decoder cannot be set up");
    if (threads) {
        // The runner is made once per state and reused by every later decoder of that state.
        if (!s_.Runner)
            s_.Runner.reset(JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
        if (s_.Runner) JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, s_.Runner.get());
    }
    // A new decoder reads from the first byte of the file and starts at frame 0.
    s_.Fed = 0;
    s_.Next = 0;
    return Feed();
}

// The next piece of the file, after what the decoder has not used of the last one.
bool TJxlReading::Feed() {
    JxlDecoder* decoder = s_.Decoder.get();
    // Bytes the decoder has not consumed are handed over again at the front of the next piece. For
    // example, with Fed at 262144 and 1000 unused, the piece runs from 261144 to 524288.
    const size_t unused = s_.Fed ? JxlDecoderReleaseInput(decoder) : 0;
    // If the decoder asks for more after the whole file was given, the file is cut short.
    if (s_.Fed == s_.File.size()) return Fail("the file is cut short", TOVErrorKind::Truncated);
    const size_t from = s_.Fed - std::min(unused, s_.Fed);
    const size_t to = std::min(s_.File.size(), s_.Fed + kPiece);
    if (JxlDecoderSetInput(decoder, s_.File.data() + from, to - from) != JXL_DEC_SUCCESS)
        return Fail("the decoder refused its input");
    // The input is never closed: at the end of a cut file libjxl then asks for more instead of
    // failing like a damaged one.
    s_.Fed = to;
    return true;
}

bool TJxlReading::TakeBasicInfo() {
    if (JxlDecoderGetBasicInfo(s_.Decoder.get(), &s_.Info) != JXL_DEC_SUCCESS) return Fail("the header cannot be read");
    s_.HaveInfo = true;
    const int width = Width(), height = Height();
    if (width <= 0 || height <= 0) return Fail("the picture has no size");
    // Stills only: a declared size beyond what the file's byte count could code is rejected before
    // anything is allocated.
    if (!s_.Info.have_animation && !DeclaredSizeFits(width, height, int64_t(s_.File.size()), kPixelsPerByte))
        return Fail(ov::FormatText("the declared size %d x %d is more than the file can hold", width, height));
    // Fails as TooLarge rather than Damaged, which is why it calls progress directly instead of
    // Fail; the decoder is still dropped.
    if (!FitsDecodeBudget(width, height, kBytesPerPixel)) {
        progress_.Fail(TooLargeText(width, height), TOVErrorKind::TooLarge);
        s_.Decoder.reset();
        return false;
    }
    // Counting decodes the file's headers once more. Frames stays set in the state, so this
    // happens once, and a count of 0 becomes 1.
    if (s_.Frames == 0) s_.Frames = s_.Info.have_animation ? std::max(1, CountFrames(s_.File)) : 1;
    params_.ImageCount = s_.Frames;
    params_.SetWidth(width);
    params_.SetHeight(height);
    params_.SourceWidth = width;
    params_.SourceHeight = height;
    params_.BitsPerSample = int32_t(s_.Info.bits_per_sample);
    params_.SamplesPerPixel = int32_t(s_.Info.num_color_channels + (Alpha() ? 1 : 0));
    params_.JXL_LoopCount = s_.Info.have_animation ? int32_t(s_.Info.animation.num_loops) : 1;
    return true;
}

// The file's own profile is kept; pictures coded as XYB come out in sRGB (libjxl would give
// linear light otherwise).
void TJxlReading::TakeColour() {
    JxlDecoder* decoder = s_.Decoder.get();
    size_t size = 0;
    params_.ICC_Profile.clear();
    // Profiles of 16 MiB or more, or ones that cannot be fetched, leave ICC_Profile empty.
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) == JXL_DEC_SUCCESS &&
        size > 0 && size < (size_t(16) << 20)) {
        params_.ICC_Profile.resize(size);
        if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           params_.ICC_Profile.data(), size) != JXL_DEC_SUCCESS)
            params_.ICC_Profile.clear();
    }
    if (!s_.Info.uses_original_profile) {
        JxlColorEncoding srgb;
        // A one-channel picture gets the gray sRGB encoding.
        JxlColorEncodingSetToSRGB(&srgb, s_.Info.num_color_channels == 1);
        JxlDecoderSetPreferredColorProfile(decoder, &srgb);
    }
}

bool TJxlReading::SetOutput() {
    // RGB or RGBA, 8 bits, with no row alignment. The buffer must be exactly width × height ×
    // channels; for example, 100 by 50 with alpha is 20000 bytes.
    const JxlPixelFormat format{Alpha() ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    size_t size = 0;
    if (JxlDecoderImageOutBufferSize(s_.Decoder.get(), &format, &size) != JXL_DEC_SUCCESS ||
        size != size_t(Width()) * size_t(Height()) * format.num_channels)
        return Fail("unexpected picture layout");
    try {
        // Pixels keeps its capacity across frames of the same state.
        s_.Pixels.resize(size);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory for the image", TOVErrorKind::OutOfMemory);
    }
    if (JxlDecoderSetImageOutBuffer(s_.Decoder.get(), &format, s_.Pixels.data(), size) != JXL_DEC_SUCCESS)
        return Fail("the decoder refused its output");
    return true;
}

void TJxlReading::Deliver(int factor) {
    const int width = Width(), height = Height();
    const bool alpha = Alpha();
    const size_t stride = size_t(width) * (alpha ? 4 : 3);
    bitmap_.RemoveAlphaChannel();  // left from an earlier use of the bitmap
    TRowReducer reducer;
    TOVBitmap* alphaPlane = nullptr;
    // At factor 1 the bitmap is full size, plus an alpha plane that must exist when the picture
    // has alpha. At larger factors TRowReducer sets up the bitmap.
    const bool allocated = factor > 1 ? reducer.Start(bitmap_, width, height, factor, alpha)
                                      : bitmap_.Allocate(width, height, ov24RGB) &&
                                            (!alpha || ((alphaPlane = bitmap_.AlphaChannel()) && !alphaPlane->IsEmpty()));
    if (!allocated) {
        Fail("not enough memory for the image", TOVErrorKind::OutOfMemory);
        return;
    }
    TRowTarget target(bitmap_, alphaPlane, factor > 1 ? &reducer : nullptr, alpha, width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = s_.Pixels.data() + stride * size_t(y);
        if (alpha) RgbaToBgrAlpha(row, target.Bgr(y), target.Alpha(y), width);
        else RgbToBgr(row, target.Bgr(y), width);
        target.Done(y);
    }
    // Only a reduced bitmap changes the reported size; at factor 1 the size from TakeBasicInfo
    // stands.
    if (factor > 1) {
        reducer.Finish();
        params_.SetWidth(bitmap_.Width());
        params_.SetHeight(bitmap_.Height());
    }
}

void TJxlReading::Run(TAskedBox box) {
    const int wanted = params_.ImageIndex;
    if (wanted < 0) {
        Fail(ov::FormatText("the file has no frame %d", wanted));
        return;
    }
    // A thumbnail of a still much larger than its box stops at the 1:8 image; the decoder then
    // stands inside a frame and is not kept.
    const bool reducible = s_.HaveInfo ? !s_.Info.have_animation : true;
    bool progressive = false;
    // A new decoder is needed when none is kept, when the wanted frame lies behind the decoder (it
    // can only skip forward), or for any thumbnail box. Otherwise the kept decoder already passed
    // its basic info, so the stored info is checked again and the decoder skips ahead. For
    // example, Next 2 and wanted 5 skips 3 frames.
    if (!s_.Decoder || s_.Next > wanted || box.Width > 0) {
        // A thumbnail is one of many decoded side by side: no threads of its own.
        progressive = box.Width > 0 && reducible;
        if (!Start(progressive, box.Width <= 0)) return;
    } else {
        if (!TakeBasicInfo()) return;
        if (wanted >= s_.Frames) {
            Fail(ov::FormatText("the file has no frame %d", wanted));
            return;
        }
        if (wanted > s_.Next) JxlDecoderSkipFrames(s_.Decoder.get(), size_t(wanted - s_.Next)), s_.Next = wanted;
    }
    int factor = 1;
    for (;;) {
        if (progress_.Aborting()) {
            s_.Decoder.reset();
            return;
        }
        const JxlDecoderStatus status = JxlDecoderProcessInput(s_.Decoder.get());
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (!Feed()) return;
            // Progress is the share of bytes fed; for example, 524288 of 1048576 gives 50.
            progress_.Progress(int(s_.Fed * 100 / std::max<size_t>(1, s_.File.size())));
            break;
        case JXL_DEC_BASIC_INFO:
            if (!TakeBasicInfo()) return;
            if (wanted >= s_.Frames) {
                Fail(ov::FormatText("the file has no frame %d", wanted));
                return;
            }
            factor = ReductionFactor(Width(), Height(), box);
            // The early stop stays on only for stills reduced by 4 or more.
            if (progressive && (s_.Info.have_animation || factor < 4)) progressive = false;
            if (wanted > s_.Next) JxlDecoderSkipFrames(s_.Decoder.get(), size_t(wanted - s_.Next)), s_.Next = wanted;
            break;
        case JXL_DEC_COLOR_ENCODING: TakeColour(); break;
        case JXL_DEC_FRAME: {
            JxlFrameHeader header;
            params_.JXL_Delay = 0;
            // The delay in milliseconds is duration × 1000 × tps_denominator / tps_numerator,
            // capped at INT32_MAX. For example, 1 tick at 10 ticks per second gives 100. It stays
            // 0 for stills or a zero tick rate.
            if (s_.Info.have_animation && s_.Info.animation.tps_numerator > 0 &&
                JxlDecoderGetFrameHeader(s_.Decoder.get(), &header) == JXL_DEC_SUCCESS)
                params_.JXL_Delay = int32_t(std::min<uint64_t>(
                    uint64_t(header.duration) * 1000 * s_.Info.animation.tps_denominator / s_.Info.animation.tps_numerator,
                    INT32_MAX));
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (!SetOutput()) return;
            break;
        case JXL_DEC_FRAME_PROGRESSION:
            if (!progressive) break;
            // The flushed partial picture is delivered as the result, and the decoder, still
            // inside its frame, is dropped.
            if (JxlDecoderFlushImage(s_.Decoder.get()) == JXL_DEC_SUCCESS) {
                Deliver(factor);
                s_.Decoder.reset();
                return;
            }
            break;
        case JXL_DEC_FULL_IMAGE:
            ++s_.FramesDecoded;
            // Next moves past every completed frame, but only the wanted one is delivered.
            if (s_.Next++ == wanted) {
                Deliver(factor);
                // A full-size, non-progressive read keeps its decoder, so the next call can go on
                // from frame Next.
                if (progressive || box.Width > 0) s_.Decoder.reset();
                progress_.Progress(100);
                return;
            }
            break;
        // The decoder finished the file before reaching the wanted frame.
        case JXL_DEC_SUCCESS:
            Fail(ov::FormatText("the file has no frame %d", wanted));
            return;
        default:
            // Any other status is an error. Before the basic info, it most likely means the bytes
            // are not JPEG XL at all.
            Fail(s_.HaveInfo ? "the picture data is damaged" : "not a JPEG XL file, or a damaged one");
            return;
        }
    }
}

void JxlReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    const TAskedBox box = AskedBox(params);
    params.JXL_Delay = 0;
    params.JXL_LoopCount = 1;
    const std::shared_ptr<TOVJxlFrameCache> cache = params.JXL_FrameCache;
    TOVJxlFrameCache::TState local;
    TOVJxlFrameCache::TState& state = cache ? *cache->state_ : local;
    // A playing view reads the same file again and again: the cache keeps its bytes and knows it by them.
    if (!(cache && state.Decoder && SameBytes(stream, state.File))) {
        state = TOVJxlFrameCache::TState{};
        try {
            state.File = ReadRest(stream);
        } catch (const std::bad_alloc&) {
            progress.Fail("JPEG XL: not enough memory for the file", TOVErrorKind::OutOfMemory);
            return;
        }
    }
    TJxlReading(state, bitmap, params, progress).Run(box);
}

int CountJxlFrames(TOVStream& stream) {
    try {
        // Answers 0 when the file cannot be held in memory.
        return CountFrames(ReadRest(stream));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
