#pragma once
// The image a viewer shows for frame n of a GIF: frames 0..n drawn in turn onto a canvas with
// their disposal methods, and the cache of the last composed frame that lets a playing view pay
// one frame decode per step. One thread at a time per cache.
#include <cstdint>
#include <string>
#include <vector>

#include "image/ov_bitmap.h"

class TOVStream;
class TIOParams;
struct TProgressRec;

struct TGifRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

// Kept in TIOParams::GIF_FrameCache by a view that plays an animation.
class TOVGifFrameCache {
public:
    // Frames decoded through this cache since it was made (one per step while playing).
    int FramesDecoded() const { return framesDecoded_; }

private:
    friend class TGifComposition;
    std::vector<uint8_t> file_;  // the bytes the canvas was composed from
    int index_ = -1;
    int64_t nextOffset_ = 0;  // where the blocks after the cached frame begin
    int count_ = 0;
    std::vector<std::string> comments_;  // a resumed walk does not see them all
    int loopCount_ = 1;                  // nor the repeat count before the first frame
    int disposal_ = 0;
    TGifRect rect_;
    int highestFormat_ = 0;
    TOVBitmap canvas_;
    TOVBitmap saved_;  // the canvas before the cached frame, when its disposal restores it
    bool hasSaved_ = false;
    int framesDecoded_ = 0;
};

// Composes frame params.ImageIndex (or, with GIF_RawFrame, reads it alone). Failures set Aborting.
void ComposeGif(TOVStream& stream, TOVBitmap& target, TIOParams& params, TProgressRec& progress);

// The read procedure of the format table.
void GifReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
