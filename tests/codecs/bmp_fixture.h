#pragma once
// BMP files written field by field for the reader's tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bmpfixture {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Info {
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    int32_t xPelsPerMeter = 3780;
    int32_t yPelsPerMeter = 3780;
    uint32_t coloursUsed = 0;
    uint32_t headerSize = 40;
    uint32_t masks[4] = {0, 0, 0, 0};  // for headers of 56 bytes and more
};

// The info header (40, 56, 64, 108 or 124 bytes, or any other size padded with zeros).
inline Bytes InfoHeader(const Info& i) {
    Bytes b;
    Put32(b, i.headerSize);       // biSize
    Put32(b, uint32_t(i.width));  // biWidth
    Put32(b, uint32_t(i.height)); // biHeight, negative for top-down rows
    Put16(b, 1);                  // biPlanes
    Put16(b, i.bitCount);         // biBitCount
    Put32(b, i.compression);      // biCompression: 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    Put32(b, 0);                  // biSizeImage
    Put32(b, uint32_t(i.xPelsPerMeter));  // biXPelsPerMeter
    Put32(b, uint32_t(i.yPelsPerMeter));  // biYPelsPerMeter
    Put32(b, i.coloursUsed);      // biClrUsed
    Put32(b, 0);                  // biClrImportant
    if (i.headerSize >= 56 && i.headerSize != 64)
        for (uint32_t m : i.masks) Put32(b, m);  // red, green, blue, alpha masks
    while (b.size() < i.headerSize) b.push_back(0);  // colour space, profile, OS/2 fields
    return b;
}

// The OS/2 1.x core header.
inline Bytes CoreHeader(uint16_t width, int16_t height, uint16_t bitCount) {
    Bytes b;
    Put32(b, 12);              // bcSize
    Put16(b, width);           // bcWidth
    Put16(b, uint16_t(height));// bcHeight
    Put16(b, 1);               // bcPlanes
    Put16(b, bitCount);        // bcBitCount
    return b;
}

// Palette entries: blue, green, red and (unless core) a reserved byte.
inline Bytes Palette(std::initializer_list<std::initializer_list<uint8_t>> bgr, bool core = false) {
    Bytes b;
    for (const auto& e : bgr) {
        b.insert(b.end(), e.begin(), e.end());
        if (!core) b.push_back(0);
    }
    return b;
}

// File header + info header (+ masks, palette) + pixels, with the offsets filled in.
inline Bytes File(const Bytes& header, const Bytes& beforePixels, const Bytes& pixels) {
    Bytes b;
    b.push_back('B');  // bfType
    b.push_back('M');
    const uint32_t offset = uint32_t(14 + header.size() + beforePixels.size());
    Put32(b, offset + uint32_t(pixels.size()));  // bfSize
    Put32(b, 0);                                 // bfReserved1, bfReserved2
    Put32(b, offset);                            // bfOffBits
    Append(b, header);
    Append(b, beforePixels);
    Append(b, pixels);
    return b;
}

}  // namespace bmpfixture
