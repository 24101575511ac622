#pragma once
// GIF files written byte by byte in the tests: LZW codes packed at the widths given, a plain
// encoder that keeps the code width fixed by clearing often, and the block structure around them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TBytes = std::vector<uint8_t>;

// (code, width in bits) packed least significant bit first.
TBytes PackCodes(const std::vector<std::pair<int, int>>& codes);

// Literal codes only, a clear code whenever the table would widen the codes; valid LZW.
TBytes EncodeLiterals(const std::vector<uint8_t>& indices, int minCodeSize, bool leadingClear = true);

struct TGifColour {
    uint8_t r, g, b;
};

class TGifWriter {
public:
    TGifWriter(int screenWidth, int screenHeight, const std::vector<TGifColour>& globalTable, int backgroundIndex = 0,
               uint8_t aspect = 0);
    // transparentIndex < 0: no transparency.
    TGifWriter& Control(int disposal, int transparentIndex = -1, int delay = 0);
    TGifWriter& Comment(const std::string& text);
    // The NETSCAPE2.0 application extension: how often the animation plays (0 for ever).
    TGifWriter& Loop(int count, const char* identifier = "NETSCAPE2.0");
    // data: the LZW bytes (split into sub-blocks here).
    TGifWriter& Frame(int left, int top, int width, int height, int minCodeSize, const TBytes& data,
                      const std::vector<TGifColour>& localTable = {}, bool interlaced = false);
    // A frame of literal indices.
    TGifWriter& Indices(int left, int top, int width, int height, const std::vector<uint8_t>& indices,
                        int minCodeSize = 2);
    TBytes Finish(bool trailer = true);

private:
    TBytes bytes_;
};
