#pragma once
// Reading one frame of a GIF file: the block structure, the colour tables, the graphic control
// parameters and the decode of the selected frame's image data. Any thread; one read per call.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/ov_bitmap.h"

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

// The selected frame as its data decodes, for a caller that draws the indices itself.
struct TGifFrameIndices {
    std::vector<uint8_t> Indices;        // width x height
    std::array<TRGB, 256> Colours{};     // the frame's table; black beyond its entries
    TOVPixelFormat Format = ov24RGB;     // what the frame alone would be delivered as
    int TableBits = 8;
    int Width = 0, Height = 0;
    int Transparent = -1;                // the transparent index, -1 when none (or ignored)
    bool Decoded = false;
    // Pixels the data reached, in reading order (rows, or the four interlace passes); -1: all.
    // Pixels not reached are not drawn: what lies below them stays.
    int64_t Reached = -1;
    bool Interlaced = false;
};

// How many pixels of row y (from the left) the frame's data reached.
int ReachedInRow(const TGifFrameIndices& frame, int y);

// The frame's pixels in its format, and its transparency mask (when there is one and mask is
// given). False when the bitmap cannot be allocated.
bool FillGifFrame(const TGifFrameIndices& frame, TOVBitmap& bitmap, std::unique_ptr<TOVBitmap>* mask);

// Decodes frame params.ImageIndex alone into bitmap (or, when indices is given, into indices
// without filling the bitmap or a mask). frameCount receives the number of image
// descriptors seen. When the frame has transparency (and it is not ignored) mask receives an
// ov8g mask of the frame size, 0 where transparent; a mask without transparent pixels is dropped.
// Failures set Aborting; no exception leaves it.
void ReadGif(TOVStream& stream, TOVBitmap& bitmap, int& frameCount, bool ignoreTransparency,
             std::unique_ptr<TOVBitmap>* mask, bool headerOnly, TProgressRec& progress, TIOParams& params,
             TGifResume* resume = nullptr, TGifFrameIndices* indices = nullptr);

// The number of image descriptors in the stream (read from its current position, which is put back).
int CountGifFrames(TOVStream& stream);
int CountGifFrames(const std::string& fileName);
