#pragma once
// A picture much larger than the box its caller asked for (a thumbnail, a fitted preview) is
// reduced while it is decoded: rows go in one at a time and are averaged over square blocks, so
// a 30000 x 30000 picture costs a few rows and the reduction, never its full size. One thread.
#include <cstdint>
#include <vector>

#include "image/ov_bitmap.h"

class TIOParams;
class TOVBitmap;

// The box a caller asked for (a desired size), empty when none. Read as the reader starts:
// recording the picture's size in the parameters overwrites the desired size.
struct TAskedBox {
    int Width = 0, Height = 0;
};
TAskedBox AskedBox(const TIOParams& params);
// The whole factor by which a width x height picture may be reduced while still covering twice
// the box; 1 when there is no box or the picture is not much larger than it.
int ReductionFactor(int width, int height, TAskedBox box);

class TRowReducer {
public:
    // The reduction of a width x height picture by factor, into bitmap (blue, green, red; an
    // alpha channel too when withAlpha). False when the bitmap cannot be allocated.
    bool Start(TOVBitmap& bitmap, int width, int height, int factor, bool withAlpha);
    // Source row y: width blue, green, red pixels and, with alpha, width alpha values (null
    // counts as opaque). Rows come in order, top down or bottom up; a row may be left out.
    void AddRow(int y, const uint8_t* bgr, const uint8_t* alpha);
    // The rows added so far, the last block averaged over what it got; rows never delivered
    // stay black. Called once, after the last row.
    void Finish();
    static int ReducedSide(int side, int factor) { return (side + factor - 1) / factor; }

private:
    void FlushBand();

    TOVBitmap* bitmap_ = nullptr;
    TOVBitmap* alpha_ = nullptr;
    int width_ = 0, height_ = 0, factor_ = 1, outWidth_ = 0;
    int band_ = -1, rowsInBand_ = 0;
    std::vector<uint32_t> sums_;  // per reduced column: blue, green, red, alpha
};

// Where decoded rows go: the bitmap's own rows, or a scratch row handed on to a reduction.
class TRowTarget {
public:
    TRowTarget(TOVBitmap& bitmap, TOVBitmap* alpha, TRowReducer* reducer, bool withAlpha, int width)
        : bitmap_(bitmap), alpha_(alpha), reducer_(reducer), withAlpha_(withAlpha) {
        if (reducer_) bgr_.resize(size_t(width) * 3), alphaRow_.resize(withAlpha ? size_t(width) : 0);
    }
    uint8_t* Bgr(int y) { return reducer_ ? bgr_.data() : bitmap_.ScanLine(y); }
    uint8_t* Alpha(int y) {
        if (!withAlpha_) return nullptr;
        return reducer_ ? alphaRow_.data() : alpha_->ScanLine(y);
    }
    bool WithAlpha() const { return withAlpha_; }
    // Row y is complete.
    void Done(int y) {
        if (reducer_) reducer_->AddRow(y, bgr_.data(), withAlpha_ ? alphaRow_.data() : nullptr);
    }

private:
    TOVBitmap& bitmap_;
    TOVBitmap* alpha_;
    TRowReducer* reducer_;
    bool withAlpha_;
    std::vector<uint8_t> bgr_, alphaRow_;
};
