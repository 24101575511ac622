/*
 * Copies the bitmap into memory, converts it to ov24RGB if needed, then writes each pixel into a
 * 32-bit QImage, with its existing alpha channel or fully opaque. An empty input, a failed
 * conversion or a failed allocation returns a null image.
 */
#include "view/picture_image.h"

#include "image/ov_bitmap.h"

QImage PictureToImage(const TOVBitmap& picture) {
    if (picture.IsEmpty()) return {};
    TOVBitmap rgb;
    rgb.SetLocation(ovMemory);
    rgb.Assign(picture);
    if (rgb.PixelFormat() != ov24RGB && !rgb.SetPixelFormat(ov24RGB)) return {};
    const TOVBitmap* alpha = picture.ExistingAlphaChannel();
    const int width = rgb.Width(), height = rgb.Height();
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
        const uint8_t* bgr = rgb.ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Byte 2 of each triple becomes red and byte 0 blue.
        for (int x = 0; x < width; ++x, bgr += 3) out[x] = qRgba(bgr[2], bgr[1], bgr[0], a ? a[x] : 255);
    }
    return image;
}
