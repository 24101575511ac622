/*
 * Multiplies each ink by black. Example with invert false: c = 255 and k = 255 give red 255, while
 * k = 0 gives black.
 */
#include "codecs/cmyk_to_rgb.h"

void ConvertCMYKToBGR(const uint8_t* cmyk, uint8_t* bgr, int width, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned c = cmyk[0] ^ flip, m = cmyk[1] ^ flip, y = cmyk[2] ^ flip, k = cmyk[3] ^ flip;
        bgr[0] = uint8_t(y * k / 255);
        bgr[1] = uint8_t(m * k / 255);
        bgr[2] = uint8_t(c * k / 255);
    }
}
