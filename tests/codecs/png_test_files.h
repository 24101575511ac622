#pragma once
// PNG files written chunk by chunk in the tests, and libpng's own decode of a file to compare with.
#include <cstdint>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

class TPngWriter {
public:
    TPngWriter(int width, int height, int bitDepth, int colourType, int interlace = 0);
    // Any chunk, written in call order (the CRC is computed).
    TPngWriter& Chunk(const std::string& type, const TBytes& data);
    // IDAT from raw rows (each starting with its filter byte), optionally with bytes added to
    // the compressed data after the last row.
    TPngWriter& ImageData(const TBytes& filteredRows, const TBytes& extraAfterRows = {});
    TBytes Finish(bool withEnd = true);

private:
    TBytes bytes_;
};

TBytes Text(const std::string& s);
// zlib data of the bytes.
TBytes Deflate(const TBytes& bytes);

// libpng's decode with expansion to 8-bit blue, green, red, alpha (alpha 255 where the file has none).
struct TPngReference {
    int Width = 0, Height = 0;
    TBytes BGRA;
    const uint8_t* Pixel(int x, int y) const { return &BGRA[(size_t(y) * Width + x) * 4]; }
};
TPngReference DecodeWithLibpng(const TBytes& png);
