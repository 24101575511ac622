#include "codecs/gif_composer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/gif_reader.h"
#include "codecs/stream_bytes.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/io_params.h"
#include "image/pixel_conversion.h"
#include "image/progress_rec.h"

namespace {

// The canvas into the target; a target of the same size keeps its store (a fresh store per
// frame would be cleared by the allocator first).
void DeliverCanvas(TOVBitmap& canvas, TOVBitmap& target) {
    const bool reuse = target.Width() == canvas.Width() && target.Height() == canvas.Height() &&
                       target.PixelFormat() == ov24RGB && target.Location() != ovTBitmap;
    if (!reuse) {
        target.Assign(canvas);
        return;
    }
    TOVBitmap* from = canvas.AlphaChannel();
    TOVBitmap* to = target.AlphaChannel();
    for (int y = 0; y < canvas.Height(); ++y) {
        std::memcpy(target.ScanLine(y), canvas.ScanLine(y), size_t(canvas.Width()) * 3);
        std::memcpy(to->ScanLine(y), from->ScanLine(y), size_t(canvas.Width()));
    }
    target.Changed();
}

void FillRect(TOVBitmap& canvas, const TGifRect& r, TColor colour, uint8_t alpha) {
    const TRGB c = ColorToRGB(colour);
    TOVBitmap* a = canvas.AlphaChannel();
    const int x0 = std::max(0, r.Left), x1 = std::min(canvas.Width(), r.Left + r.Width);
    const int y0 = std::max(0, r.Top), y1 = std::min(canvas.Height(), r.Top + r.Height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = canvas.ScanLine(y);
        uint8_t* q = a ? a->ScanLine(y) : nullptr;
        for (int x = x0; x < x1; ++x) {
            p[3 * x] = c.b, p[3 * x + 1] = c.g, p[3 * x + 2] = c.r;
            if (q) q[x] = alpha;
        }
    }
}

// The frame's colours onto the canvas, its transparent pixels left out (GIF alphas are 0 or 255,
// for which "over" is exactly this).
void DrawOver(TOVBitmap& canvas, const TGifFrameIndices& frame, int left, int top) {
    TOVBitmap* canvasAlpha = canvas.AlphaChannel();
    const int w = std::min(frame.Width, canvas.Width() - left);
    const int h = std::min(frame.Height, canvas.Height() - top);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &frame.Indices[size_t(y) * size_t(frame.Width)];
        uint8_t* d = canvas.ScanLine(top + y) + 3 * left;
        uint8_t* da = canvasAlpha->ScanLine(top + y) + left;
        const int reached = std::min(w, ReachedInRow(frame, y));  // pixels the data never reached stay as they are
        for (int x = 0; x < reached; ++x) {
            if (in[x] == frame.Transparent) continue;
            const TRGB& c = frame.Colours[in[x]];
            d[3 * x] = c.b, d[3 * x + 1] = c.g, d[3 * x + 2] = c.r;
            da[x] = 255;
        }
    }
}

// A logical screen beyond this many pixels gets a canvas only as large as its frames cover: a
// few bytes of file must not cost gigabytes (and several seconds) of canvas.
constexpr int64_t kMaxGifCanvasPixels = int64_t(1) << 25;

// The rectangle all frames together cover, from their descriptors alone (no decoding). False
// when the file names no frame.
bool FramesCover(const std::vector<uint8_t>& file, TGifRect& cover) {
    size_t at = 13;  // signature and logical screen descriptor
    if (file.size() < at) return false;
    if (file[10] & 0x80) at += size_t(3) << ((file[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (at < file.size()) {
            const uint8_t length = file[at++];
            if (length == 0) return true;
            at += length;
        }
        return false;
    };
    auto le16 = [&](size_t i) { return int(file[i]) | int(file[i + 1]) << 8; };
    int64_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = 0, y1 = 0;
    bool any = false;
    while (at < file.size()) {
        const uint8_t type = file[at++];
        if (type == 0x21) {
            ++at;  // the extension's label
            if (!skipSubBlocks()) break;
            continue;
        }
        if (type == 0x3B) break;  // the trailer
        if (type != 0x2C) continue;  // the reader passes over any other byte between blocks
        if (at + 9 > file.size()) break;
        const int left = le16(at), top = le16(at + 2), width = le16(at + 4), height = le16(at + 6);
        const uint8_t flags = file[at + 8];
        at += 9;
        if (width > 0 && height > 0) {
            x0 = std::min<int64_t>(x0, left), y0 = std::min<int64_t>(y0, top);
            x1 = std::max<int64_t>(x1, left + width), y1 = std::max<int64_t>(y1, top + height);
            any = true;
        }
        if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
        ++at;  // the LZW minimum code size
        if (!skipSubBlocks()) break;
    }
    if (any) cover = TGifRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    return any;
}

}  // namespace

// The state of one composition, taken from (and given back to) the cache.
class TGifComposition {
public:
    static void Run(TOVStream& stream, TOVBitmap& target, TIOParams& params, TProgressRec& progress);
};

void TGifComposition::Run(TOVStream& source, TOVBitmap& target, TIOParams& params, TProgressRec& progress) {
    const int wanted = params.ImageIndex;
    const int64_t start = source.Position();
    // Parsed from memory: the cache compares the bytes to know the file again.
    std::shared_ptr<TOVGifFrameCache> cache = params.GIF_FrameCache;
    const bool sameFile = cache && cache->index_ >= 0 && SameBytes(source, cache->file_);
    std::vector<uint8_t> ownFile;
    if (cache && !sameFile) cache->file_ = ReadRest(source);
    else if (!cache) ownFile = ReadRest(source);
    const std::vector<uint8_t>& file = cache ? cache->file_ : ownFile;
    TOVMemoryViewStream stream(file.data(), int64_t(file.size()));

    // The canvas is composed in the cache itself when there is one.
    TOVBitmap ownCanvas, ownSaved;
    TOVBitmap& canvas = cache ? cache->canvas_ : ownCanvas;
    TOVBitmap& saved = cache ? cache->saved_ : ownSaved;
    bool hasSaved = false;
    int previousDisposal = 0, highest = 0, first = 0;
    TGifRect previousRect;
    if (sameFile && (wanted == cache->index_ || wanted == cache->index_ + 1)) {
        hasSaved = cache->hasSaved_;
        previousDisposal = cache->disposal_;
        previousRect = cache->rect_;
        highest = cache->highestFormat_;
        first = cache->index_ + 1;
    } else {
        canvas.FreeImage(true);
    }
    int64_t resumeAt = 0;
    int knownCount = 0;
    // Only a walk from the start sees every comment; later walks resume after some of them.
    std::vector<std::string> comments;
    int loopCount = 1;
    if (first > 0)
        resumeAt = cache->nextOffset_, knownCount = cache->count_, comments = cache->comments_, loopCount = cache->loopCount_;
    if (cache) cache->index_ = -1;  // until this composition is complete

    // An oversized logical screen: the canvas covers the frames only, its origin at their corner.
    int originX = 0, originY = 0;
    TGifRect cover;
    bool clipped = false;
    params.GIF_WarningCount = 0;
    if (file.size() >= 10 && int64_t(file[6] | file[7] << 8) * int64_t(file[8] | file[9] << 8) > kMaxGifCanvasPixels) {
        // No frame at all would leave the whole screen to allocate for nothing.
        if (!FramesCover(file, cover) || int64_t(cover.Width) * cover.Height > kMaxGifCanvasPixels) {
            progress.Fail("GIF logical screen is too large");
            return;
        }
        originX = cover.Left, originY = cover.Top;
        clipped = true;
        params.GIF_WarningCount = 1;
    }

    // Frame progress would restart at 0 for every frame: only the composition reports.
    TProgressRec quiet = progress;
    quiet.Callback = nullptr;
    int count = 0, lastDisposal = previousDisposal;
    TGifRect lastRect = previousRect;
    if (first > wanted) {
        // The cached frame itself: only its parameters are read again.
        params.ImageIndex = wanted;
        TOVBitmap unused;
        ReadGif(stream, unused, count, true, nullptr, true, quiet, params);
        loopCount = params.GIF_LoopCount;
    }
    for (int i = first; i <= wanted && !progress.Aborting(); ++i) {
        stream.SetPosition(0);
        params.ImageIndex = i;
        TOVBitmap unused;
        TGifFrameIndices frame;
        // Each frame goes on where the one before it ended: the blocks are walked once.
        TGifResume resume{resumeAt, i, knownCount, 0};
        ReadGif(stream, unused, count, false, nullptr, false, quiet, params, &resume, &frame);
        if (resumeAt == 0) comments = params.GIF_CommentList, loopCount = params.GIF_LoopCount;
        resumeAt = resume.FrameEnd;
        knownCount = count;
        if (cache) ++cache->framesDecoded_;
        if (progress.Aborting()) break;
        highest = std::max<int>(highest, frame.Format);
        if (count <= 1) {
            std::unique_ptr<TOVBitmap> mask;
            if (!FillGifFrame(frame, target, &mask)) progress.Fail("Not enough memory for the GIF frame");
            target.SetAlphaChannel(std::move(mask));
            canvas.FreeImage(true);
            break;
        }
        const TGifRect rect{params.GIF_Left - originX, params.GIF_Top - originY, frame.Width, frame.Height};
        const int screenW = std::max<int>(clipped ? cover.Width : params.GIF_ScreenWidth, frame.Width);
        const int screenH = std::max<int>(clipped ? cover.Height : params.GIF_ScreenHeight, frame.Height);
        // A frame wider or taller than the screen widens the canvas: within the same bound as a screen.
        if (int64_t(std::max(canvas.Width(), screenW)) * std::max(canvas.Height(), screenH) > kMaxGifCanvasPixels) {
            progress.Fail("GIF logical screen is too large");
            break;
        }
        if (canvas.IsEmpty()) {
            canvas.SetLocation(ovMemory);
            if (!canvas.Allocate(screenW, screenH, ov24RGB)) {
                progress.Fail("Not enough memory for the GIF canvas");
                break;
            }
            FillRect(canvas, TGifRect{0, 0, screenW, screenH}, params.GIF_BackgroundColor, 0);
        } else if (canvas.Width() < screenW || canvas.Height() < screenH) {
            canvas.Resize(std::max(canvas.Width(), screenW), std::max(canvas.Height(), screenH), params.GIF_BackgroundColor,
                          255, ovhaLeft, ovvaTop);
        }
        // The previous frame is disposed of before this one may save the canvas.
        if (previousDisposal == 3 && hasSaved) canvas.Assign(saved);
        else if (previousDisposal == 2) FillRect(canvas, previousRect, params.GIF_BackgroundColor, 0);
        hasSaved = params.GIF_Disposal == 3;
        if (hasSaved) saved.Assign(canvas);
        DrawOver(canvas, frame, rect.Left, rect.Top);
        previousDisposal = lastDisposal = params.GIF_Disposal;
        previousRect = lastRect = rect;
        progress.Progress(int(int64_t(i) * 100 / count));
    }
    params.ImageIndex = wanted;
    params.FileType = ftGIF;
    if (first <= wanted) params.GIF_CommentList = comments;
    params.GIF_LoopCount = loopCount;
    source.SetPosition(start + stream.Position());
    if (progress.Aborting()) return;
    if (!canvas.IsEmpty()) {
        DeliverCanvas(canvas, target);
        if (highest != ov24RGB && highest > ovNull) target.SetPixelFormat(TOVPixelFormat(highest));
        params.SetWidth(canvas.Width());
        params.SetHeight(canvas.Height());
        params.GIF_Left = params.GIF_Top = 0;
        params.GIF_Disposal = 2;
        if (cache) {
            cache->hasSaved_ = hasSaved;
            cache->index_ = wanted;
            cache->disposal_ = lastDisposal;
            cache->rect_ = lastRect;
            cache->highestFormat_ = highest;
            cache->nextOffset_ = resumeAt;
            cache->count_ = knownCount;
            cache->comments_ = comments;
            cache->loopCount_ = loopCount;
        }
    }
    progress.Progress(100);
}

void ComposeGif(TOVStream& stream, TOVBitmap& target, TIOParams& params, TProgressRec& progress) {
    if (params.GIF_RawFrame) {
        int count = 0;
        params.GIF_WarningCount = 0;
        std::unique_ptr<TOVBitmap> mask;
        ReadGif(stream, target, count, false, &mask, false, progress, params);
        if (!progress.Aborting()) target.SetAlphaChannel(std::move(mask));
        params.FileType = ftGIF;
        return;
    }
    TGifComposition::Run(stream, target, params, progress);
}

void GifReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    ComposeGif(stream, bitmap, params, progress);
}
