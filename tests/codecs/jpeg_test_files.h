#pragma once
// JPEG files made in the tests with libjpeg's own compressor, EXIF segments written byte by
// byte, and libjpeg's own decode of the same bytes to compare with.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

using TBytes = std::vector<uint8_t>;

struct TJpegRecipe {
    int Width = 64, Height = 48;
    J_COLOR_SPACE Input = JCS_RGB;     // samples handed to the compressor
    J_COLOR_SPACE Stored = JCS_UNKNOWN; // colour space written (JCS_UNKNOWN: libjpeg's default)
    int Components = 3;                 // for JCS_UNKNOWN input
    bool Progressive = false;
    bool WriteJfif = true;
    int DensityUnit = 1, XDensity = 72, YDensity = 72;
    int Quality = 95;
    // Extra markers written after the JFIF marker: (marker code, payload).
    std::vector<std::pair<int, TBytes>> Markers;
    // Fills the samples of pixel (x, y); default: a colour ramp.
    std::function<void(int x, int y, uint8_t* samples)> Pixel;
};

TBytes MakeJpeg(const TJpegRecipe& recipe);

// An APP1 payload "Exif\0\0" + little-endian TIFF with orientation, resolution and, when
// thumbnail is not empty, directory 1 pointing at that JPEG.
struct TExifRecipe {
    int Orientation = 1;
    uint32_t XResolution = 0, YResolution = 0;  // 0: tag left out
    int ResolutionUnit = 2;
    TBytes Thumbnail;
    std::string DateTime;  // IFD0's DateTime, "YYYY:MM:DD HH:MM:SS"; empty: left out
};
TBytes MakeExifSegment(const TExifRecipe& recipe);

struct TDecoded {
    int Width = 0, Height = 0, Components = 0;
    TBytes Pixels;  // rows without padding
    const uint8_t* Pixel(int x, int y) const { return &Pixels[(size_t(y) * Width + x) * Components]; }
};
// libjpeg's decode of the bytes at 1/scale, delivering the given colour space.
TDecoded DecodeWithLibjpeg(const TBytes& jpeg, J_COLOR_SPACE output, int scale = 1);
