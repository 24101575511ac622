#pragma once
// Photo-like test pictures made in memory for the benchmarks: smooth gradients with noise.
#include <cstdint>
#include <functional>
#include <vector>

using TBytes = std::vector<uint8_t>;

uint32_t NextRandom(uint32_t& seed);
// One row of a photo-like picture, 3 (RGB) or 4 (RGBA) channels a pixel.
void PhotoRow(int y, uint8_t* rgb, int width, int channels, uint32_t& seed);
// A photo-like JPEG of the given size (libjpeg's compressor, quality 90).
TBytes MakePhotoJpeg(int width, int height);
// A bare libjpeg-turbo decode of the whole picture into pixels (blue, green, red rows, reused
// between calls) at the reduction that scaleFor(width, height) answers (1, 2, 4 or 8): the
// reference that the readers, the thumbnail engine and the view are measured against.
struct TDecodedSize {
    int Width = 0, Height = 0;
};
TDecodedSize DecodeJpegBare(const TBytes& jpeg, const std::function<int(int width, int height)>& scaleFor,
                            std::vector<uint8_t>& pixels);
