#pragma once
// Row conversions between the pixel formats of TOVBitmap. Pure functions, any thread.
#include <cstdint>
#include <vector>

#include "image/ov_bitmap.h"

struct TPixelConversion {
    TOVPixelFormat From = ovNull;
    TOVPixelFormat To = ovNull;
    const std::vector<TRGB>* SourcePalette = nullptr;  // for ov8p sources
    const std::vector<TRGB>* TargetPalette = nullptr;  // for ov8p targets
    int RedWeight = 21, GreenWeight = 71, BlueWeight = 8;
    double RangeLow = 0, RangeHigh = 0;  // gray to ov24RGB only; equal means none
};

// Converts width pixels of one row. scratch is reused between calls.
void ConvertPixelRow(const TPixelConversion& c, const uint8_t* source, uint8_t* target, int width,
                     std::vector<uint8_t>& scratch);

// A palette of at most 256 entries for the colours of ov24RGB rows: exact when they have so
// few colours, else a 3-3-2 cube.
class TPaletteBuilder {
public:
    void AddRow(const uint8_t* bgr, int width);
    std::vector<TRGB> Palette() const;

private:
    std::vector<uint32_t> colours_;
    bool overflow_ = false;
};

// TColor (0x00BBGGRR) to bytes.
inline TRGB ColorToRGB(TColor color) {
    return TRGB{uint8_t((color >> 16) & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t(color & 0xFF)};
}
