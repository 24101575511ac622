#pragma once
// Reading one frame of a GIF file: the block structure, the colour tables, the graphic control
// parameters and the decode of the selected frame's image data. Any thread; one read per call.
#include <cstdint>
#include <memory>
#include <string>

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// Lets a caller that has read frame n - 1 of the same bytes go on at frame n without walking the
// blocks before it again.
struct TGifResume {
    int64_t Offset = 0;    // in: where the blocks of frame Frame begin (0: walk from the start)
    int Frame = 0;         // in: the number of that frame
    int KnownCount = 0;    // in: the frame count, when known: the walk then ends after the frame
    int64_t FrameEnd = 0;  // out: the position after the decoded frame's data
};

// Decodes frame params.ImageIndex alone into bitmap. frameCount receives the number of image
// descriptors seen. When the frame has transparency (and it is not ignored) mask receives an
// ov8g mask of the frame size, 0 where transparent; a mask without transparent pixels is dropped.
// Failures set Aborting; no exception leaves it.
void ReadGif(TOVStream& stream, TOVBitmap& bitmap, int& frameCount, bool ignoreTransparency,
             std::unique_ptr<TOVBitmap>* mask, bool headerOnly, TProgressRec& progress, TIOParams& params,
             TGifResume* resume = nullptr);

// The number of image descriptors in the stream (read from its current position, which is put back).
int CountGifFrames(TOVStream& stream);
int CountGifFrames(const std::string& fileName);
