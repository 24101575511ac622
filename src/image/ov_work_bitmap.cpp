/*
 * Gives row-addressable pixel memory as one block when it can be had, otherwise as equal runs of
 * rows in separate blocks; ScanLine picks the block and row from the segment size.
 */
#include "image/ov_work_bitmap.h"

#include <new>

#include "image/ov_bitmap.h"

void TOVWorkBitmap::Allocate(int width, int height, int bitCount) {
    if (width == width_ && height == height_ && bitCount == bitCount_ && (block_ || !segments_.empty())) return;
    block_.reset();
    segments_.clear();
    width_ = height_ = bitCount_ = 0;
    rowLen_ = 0;
    const int64_t rowLen = TOVBitmap::RowLength(width, bitCount);
    int64_t size = 0;
    if (width <= 0 || height <= 0 || rowLen <= 0 || __builtin_mul_overflow(rowLen, int64_t(height), &size))
        throw std::bad_alloc();
    block_.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (!block_) {
        // Fragmented address space: rows in segments, twice as many on every failure.
        for (int64_t count = 4; count <= height; count *= 2) {
            const int64_t rows = (height + count - 1) / count;
            std::vector<std::unique_ptr<uint8_t[]>> segments;
            bool ok = true;
            for (int64_t i = 0; i < count && ok; ++i) {
                segments.emplace_back(new (std::nothrow) uint8_t[size_t(rows * rowLen)]);
                ok = segments.back() != nullptr;
            }
            if (ok) {
                segments_ = std::move(segments);
                rowsPerSegment_ = int(rows);
                break;
            }
        }
        if (segments_.empty()) throw std::bad_alloc();
    }
    // Size fields are set only once memory was found, so a throw leaves the bitmap empty.
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    rowLen_ = rowLen;
}
