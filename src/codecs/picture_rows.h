#pragma once
// Row conversions of the libraries' interleaved output into this system's rows: blue, green,
// red pixels and a separate 8-bit alpha row. Pure functions, any thread.
#include <cstdint>

// Red, green, blue (three bytes a pixel) into blue, green, red.
void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, int width);
// Red, green, blue, alpha into blue, green, red and the alpha row.
void RgbaToBgrAlpha(const uint8_t* rgba, uint8_t* bgr, uint8_t* alpha, int width);
// Blue, green, red, alpha into blue, green, red and the alpha row.
void BgraToBgrAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, int width);
// Blue, green, red, alpha into blue, green, red, the alpha dropped.
void BgraToBgr(const uint8_t* bgra, uint8_t* bgr, int width);
// Colour premultiplied by alpha back to straight colour (rounded, at most 255); a pixel of
// alpha 0 stays as it is.
uint8_t Unpremultiply(uint8_t colour, uint8_t alpha);
