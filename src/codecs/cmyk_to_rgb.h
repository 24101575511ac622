#pragma once
// The conversion of CMYK samples (as Adobe-style JPEGs store them: 255 = no ink) to blue,
// green, red bytes, without colour management. Pure function, any thread.
#include <cstdint>

// cmyk: width * 4 bytes c, m, y, k; bgr: width * 3 bytes.
void ConvertCMYKToBGR(const uint8_t* cmyk, uint8_t* bgr, int width, bool invert);
