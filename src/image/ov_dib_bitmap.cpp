/*
 * Owns a zeroed pixel block and wraps it, without copying, in a QImage whose format follows the
 * bit count, so ScanLine writes and QImage painting touch the same bytes. Allocate frees first,
 * and only Allocate and Free change the size.
 */
#include "image/ov_dib_bitmap.h"

#include <cstring>
#include <new>

#include "image/ov_bitmap.h"
#include "platform/exceptions.h"

bool TOVDibbitmap::Allocate(int width, int height, int bitCount) {
    Free();
    QImage::Format format;
    switch (bitCount) {
    case 1: format = QImage::Format_Mono; break;
    case 8: format = QImage::Format_Grayscale8; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: return false;
    }
    const int64_t rowLen = TOVBitmap::RowLength(width, bitCount);
    int64_t size = 0;
    // The row length must fit a 32-bit stride, and rows times height must not overflow, before the
    // block is sized.
    if (width <= 0 || height <= 0 || rowLen <= 0 || rowLen > INT32_MAX ||
        __builtin_mul_overflow(rowLen, int64_t(height), &size))
        return false;
    bits_.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (!bits_) return false;
    std::memset(bits_.get(), 0, size_t(size));
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    rowLen_ = rowLen;
    image_ = QImage(bits_.get(), width, height, qsizetype(rowLen), format);
    // Mono pixel 0 is black and 1 is white.
    if (format == QImage::Format_Mono) image_.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return !image_.isNull();
}

void TOVDibbitmap::Free() {
    // The QImage is dropped before the block it points into.
    image_ = QImage();
    bits_.reset();
    width_ = height_ = bitCount_ = 0;
    rowLen_ = 0;
}

void TOVDibbitmap::SetWidth(int) { throw EOVException("Cannot resize TOVDibBitmap"); }
void TOVDibbitmap::SetHeight(int) { throw EOVException("Cannot resize TOVDibBitmap"); }
