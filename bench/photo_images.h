#pragma once
// Photo-like test pictures made in memory for the benchmarks: smooth gradients with noise.
#include <cstdint>
#include <vector>

using TBytes = std::vector<uint8_t>;

uint32_t NextRandom(uint32_t& seed);
// One row of a photo-like picture, 3 (RGB) or 4 (RGBA) channels a pixel.
void PhotoRow(int y, uint8_t* rgb, int width, int channels, uint32_t& seed);
// A photo-like JPEG of the given size (libjpeg's compressor, quality 90).
TBytes MakePhotoJpeg(int width, int height);
// A bare libjpeg-turbo decode into blue, green, red rows at 1/scale (the reference the readers,
// the thumbnail engine and the view are measured against); the rows are dropped.
void DecodeJpegBare(const TBytes& jpeg, int scale);
