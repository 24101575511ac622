#pragma once
// A fixed-size drawing surface: pixels the program owns, wrapped without copying by a QImage
// that painters draw onto and views blit. GUI thread (or one worker at a time).
#include <QImage>
#include <cstdint>
#include <memory>

class TOVDibbitmap {
public:
    // Bit counts 1, 8, 24 or 32. False when width or height is 0 or less, or no memory.
    bool Allocate(int width, int height, int bitCount);
    void Free();
    // Row 0 is the top row.
    uint8_t* ScanLine(int row) { return bits_.get() + int64_t(row) * rowLen_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitCount() const { return bitCount_; }
    int64_t RowLen() const { return rowLen_; }
    // The QImage over the same pixels (null image when not allocated).
    QImage& Image() { return image_; }
    // Raise EOVException "Cannot resize TOVDibBitmap".
    void SetWidth(int value);
    void SetHeight(int value);

private:
    int width_ = 0, height_ = 0, bitCount_ = 0;
    int64_t rowLen_ = 0;
    std::unique_ptr<uint8_t[]> bits_;
    QImage image_;
};
