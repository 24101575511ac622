#pragma once
// A plain pixel buffer for intermediate work (the resampler's horizontal pass). Rows are
// reached by ScanLine, top-down. Used by one thread at a time, or by bands of disjoint rows.
#include <cstdint>
#include <memory>
#include <vector>

class TOVWorkBitmap {
public:
    // A no-op when the size is unchanged; raises std::bad_alloc when no memory can be had.
    void Allocate(int width, int height, int bitCount);
    uint8_t* ScanLine(int row) {
        if (block_) return block_.get() + int64_t(row) * rowLen_;
        return segments_[size_t(row / rowsPerSegment_)].get() + int64_t(row % rowsPerSegment_) * rowLen_;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitCount() const { return bitCount_; }
    int64_t RowLen() const { return rowLen_; }

private:
    int width_ = 0, height_ = 0, bitCount_ = 0;
    int64_t rowLen_ = 0;
    std::unique_ptr<uint8_t[]> block_;
    std::vector<std::unique_ptr<uint8_t[]>> segments_;
    int rowsPerSegment_ = 1;
};
