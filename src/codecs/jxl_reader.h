#pragma once
// The JPEG XL reader: libjxl decodes frame params.ImageIndex (params.ImageCount tells the frames
// of an animation, composed as they are shown) into blue, green, red rows and an alpha channel,
// turned as the file's orientation says, in sRGB where the file codes its colour as XYB; the
// file's own colour profile is kept in params.ICC_Profile. With a desired size much smaller than
// the picture, decoding stops at the 1:8 image libjxl offers first (progressive DC) and the rows
// are reduced as they come. The file is fed in pieces, so a cancel stops it between them.
// Failures end the load through progress.Fail ("JPEG XL: ..."); no exception leaves it. Any
// thread; one read per call.
#include <cstdint>
#include <memory>
#include <vector>

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// Kept in TIOParams::JXL_FrameCache by a view that plays an animation: the decoder stays after
// the last frame read, so that the next one costs one frame decode; an earlier frame rewinds.
class TOVJxlFrameCache {
public:
    TOVJxlFrameCache();
    ~TOVJxlFrameCache();
    TOVJxlFrameCache(const TOVJxlFrameCache&) = delete;
    TOVJxlFrameCache& operator=(const TOVJxlFrameCache&) = delete;
    // Frames decoded through this cache since it was made.
    int FramesDecoded() const;

    struct TState;  // the decoder and where it stands

private:
    friend void JxlReadProc(TOVStream&, TOVBitmap&, TIOParams&, bool, TProgressRec&);
    std::unique_ptr<TState> state_;
};

// The read procedure of the format table.
void JxlReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);

// Frames of the JPEG XL file at the stream's position (1 for a still picture, 0 when it cannot
// tell), from the frame headers alone. The position is kept.
int CountJxlFrames(TOVStream& stream);
