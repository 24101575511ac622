/*
 * Per-row byte shuffles from the libraries' interleaved output into blue, green, red rows, with
 * alpha split into its own row, and a rounding unpremultiply of one sample.
 */
#include "codecs/picture_rows.h"

void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, rgb += 3, bgr += 3) {
        // Red is saved first, so the swap also works when rgb and bgr are the same buffer.
        const uint8_t r = rgb[0];
        bgr[1] = rgb[1];
        bgr[0] = rgb[2];
        bgr[2] = r;
    }
}

void RgbaToBgrAlpha(const uint8_t* rgba, uint8_t* bgr, uint8_t* alpha, int width) {
    for (int x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        bgr[0] = rgba[2], bgr[1] = rgba[1], bgr[2] = rgba[0];
        alpha[x] = rgba[3];
    }
}

void BgraToBgrAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        bgr[0] = bgra[0], bgr[1] = bgra[1], bgr[2] = bgra[2];
        alpha[x] = bgra[3];
    }
}

void BgraToBgr(const uint8_t* bgra, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) bgr[0] = bgra[0], bgr[1] = bgra[1], bgr[2] = bgra[2];
}

uint8_t Unpremultiply(uint8_t colour, uint8_t alpha) {
    if (alpha == 0 || alpha == 255) return colour;
    // Rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour above its
    // alpha would exceed 255, hence the clamp.
    const unsigned value = (unsigned(colour) * 255 + alpha / 2) / alpha;
    return uint8_t(value > 255 ? 255 : value);
}
