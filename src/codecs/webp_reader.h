#pragma once
// The WebP reader: libwebp decodes still pictures (lossy, lossless, with alpha) straight into the
// bitmap, and animations through its animation decoder, frame params.ImageIndex composed on the
// canvas. Failures end the load through progress.Fail ("WebP: ..."); no exception leaves it.
// Any thread; one read per call, one thread at a time per frame cache.
#include <cstdint>
#include <memory>
#include <vector>

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;
struct WebPAnimDecoder;

// Kept in TIOParams::WEBP_FrameCache by a view that plays an animation: the decoder stays at the
// last frame read, so that reading the next one costs one frame decode; an earlier frame rewinds.
class TOVWebPFrameCache {
public:
    TOVWebPFrameCache();
    ~TOVWebPFrameCache();
    TOVWebPFrameCache(const TOVWebPFrameCache&) = delete;
    TOVWebPFrameCache& operator=(const TOVWebPFrameCache&) = delete;
    // Frames decoded through this cache since it was made (one per step while playing).
    int FramesDecoded() const { return framesDecoded_; }

private:
    friend class TWebPReading;
    struct TDecoderDeleter {
        void operator()(WebPAnimDecoder* decoder) const;
    };
    std::vector<uint8_t> file_;  // the bytes the decoder reads (it keeps pointers into them)
    std::unique_ptr<WebPAnimDecoder, TDecoderDeleter> decoder_;
    int index_ = -1;                   // the frame the decoder's canvas holds
    const uint8_t* canvas_ = nullptr;  // that canvas (blue, green, red, alpha), the decoder's own
    int framesDecoded_ = 0;
};

// The read procedure of the format table.
void WebpReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);

// Frames of the WebP file at the stream's position: 1 for a still picture, 0 when it cannot tell.
// The position is kept.
int CountWebpFrames(TOVStream& stream);
