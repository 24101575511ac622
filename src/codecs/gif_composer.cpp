#include "codecs/gif_composer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <zlib.h>

#include "codecs/gif_reader.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/io_params.h"
#include "image/pixel_conversion.h"
#include "image/progress_rec.h"

namespace {

// Identifies the file's bytes, so that a cached canvas is reused only for the same file.
void Fingerprint(TOVStream& stream, uint32_t& checksum, int64_t& size) {
    const int64_t start = stream.Position();
    std::vector<uint8_t> block(65536);
    uLong crc = crc32(0, nullptr, 0);
    size = 0;
    for (int64_t got; (got = stream.Read(block.data(), int64_t(block.size()))) > 0; size += got)
        crc = crc32(crc, block.data(), uInt(got));
    checksum = uint32_t(crc);
    stream.SetPosition(start);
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

// Standard "over": the frame through its alpha onto the canvas; alphas combine the same way.
void DrawOver(TOVBitmap& canvas, TOVBitmap& frame, TOVBitmap* mask, int left, int top) {
    TOVBitmap* canvasAlpha = canvas.AlphaChannel();
    const int w = std::min(frame.Width(), canvas.Width() - left);
    const int h = std::min(frame.Height(), canvas.Height() - top);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = frame.ScanLine(y);
        const uint8_t* m = mask ? mask->ScanLine(y) : nullptr;
        uint8_t* d = canvas.ScanLine(top + y) + 3 * left;
        uint8_t* da = canvasAlpha->ScanLine(top + y) + left;
        for (int x = 0; x < w; ++x) {
            const unsigned a = m ? m[x] : 255;
            if (a == 255) {
                d[3 * x] = s[3 * x], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x + 2];
                da[x] = 255;
            } else if (a != 0) {
                for (int k = 0; k < 3; ++k) d[3 * x + k] = uint8_t((s[3 * x + k] * a + d[3 * x + k] * (255 - a)) / 255);
                da[x] = uint8_t(a + da[x] * (255 - a) / 255);
            }
        }
    }
}

}  // namespace

// The state of one composition, taken from (and given back to) the cache.
class TGifComposition {
public:
    static void Run(TOVStream& stream, TOVBitmap& target, TIOParams& params, TProgressRec& progress);
};

void TGifComposition::Run(TOVStream& stream, TOVBitmap& target, TIOParams& params, TProgressRec& progress) {
    const int64_t start = stream.Position();
    const int wanted = params.ImageIndex;
    TOVGifFrameCache* cache = params.GIF_FrameCache.get();
    std::shared_ptr<TOVGifFrameCache> keepAlive = params.GIF_FrameCache;
    uint32_t checksum = 0;
    int64_t size = 0;
    if (cache) Fingerprint(stream, checksum, size);
    const bool sameFile = cache && cache->index_ >= 0 && cache->checksum_ == checksum && cache->size_ == size;

    TOVBitmap canvas, saved;
    bool hasSaved = false;
    int previousDisposal = 0, highest = 0, first = 0;
    TGifRect previousRect;
    if (sameFile && (wanted == cache->index_ || wanted == cache->index_ + 1)) {
        canvas.Assign(cache->canvas_);
        if (cache->hasSaved_) saved.Assign(cache->saved_);
        hasSaved = cache->hasSaved_;
        previousDisposal = cache->disposal_;
        previousRect = cache->rect_;
        highest = cache->highestFormat_;
        first = cache->index_ + 1;
    } else if (cache) {
        cache->index_ = -1;
    }

    // Frame progress would restart at 0 for every frame: only the composition reports.
    TProgressRec quiet = progress;
    quiet.Callback = nullptr;
    int count = 0, lastDisposal = 2;
    TGifRect lastRect;
    if (first > wanted) {
        // The cached frame itself: only its parameters are read again.
        params.ImageIndex = wanted;
        TOVBitmap unused;
        ReadGif(stream, unused, count, true, nullptr, true, quiet, params);
        lastDisposal = cache->disposal_;
        lastRect = cache->rect_;
    }
    for (int i = first; i <= wanted && !progress.Aborting(); ++i) {
        stream.SetPosition(start);
        params.ImageIndex = i;
        TOVBitmap frame;
        std::unique_ptr<TOVBitmap> mask;
        ReadGif(stream, frame, count, false, &mask, false, quiet, params);
        if (cache) ++cache->framesDecoded_;
        if (progress.Aborting()) break;
        highest = std::max<int>(highest, frame.PixelFormat());
        if (count <= 1) {
            target.Assign(frame);
            target.SetAlphaChannel(std::move(mask));
            canvas.FreeImage(true);
            break;
        }
        const TGifRect rect{params.GIF_Left, params.GIF_Top, frame.Width(), frame.Height()};
        const int screenW = std::max<int>(params.GIF_ScreenWidth, frame.Width());
        const int screenH = std::max<int>(params.GIF_ScreenHeight, frame.Height());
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
        if (frame.PixelFormat() != ov24RGB) frame.SetPixelFormat(ov24RGB);
        DrawOver(canvas, frame, mask.get(), rect.Left, rect.Top);
        previousDisposal = lastDisposal = params.GIF_Disposal;
        previousRect = lastRect = rect;
        progress.Progress(int(int64_t(i) * 100 / count));
    }
    params.ImageIndex = wanted;
    params.FileType = ftGIF;
    if (progress.Aborting()) return;
    if (!canvas.IsEmpty()) {
        target.Assign(canvas);
        if (highest != ov24RGB && highest > ovNull) target.SetPixelFormat(TOVPixelFormat(highest));
        params.SetWidth(canvas.Width());
        params.SetHeight(canvas.Height());
        params.GIF_Left = params.GIF_Top = 0;
        params.GIF_Disposal = 2;
        if (cache) {
            cache->canvas_.Assign(canvas);
            cache->hasSaved_ = hasSaved;
            if (hasSaved) cache->saved_.Assign(saved);
            cache->index_ = wanted;
            cache->disposal_ = lastDisposal;
            cache->rect_ = lastRect;
            cache->highestFormat_ = highest;
            cache->checksum_ = checksum;
            cache->size_ = size;
        }
    }
    progress.Progress(100);
}

void ComposeGif(TOVStream& stream, TOVBitmap& target, TIOParams& params, TProgressRec& progress) {
    if (params.GIF_RawFrame) {
        int count = 0;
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
