/*
 * Converts a bitmap into PNG bytes through Qt. The blue, green, red rows are copied into an RGB888
 * QImage, or an RGBA8888 one with the alpha plane when the bitmap has one, swapping the first and
 * third bytes. The image is then saved into an in-memory buffer.
 */
#include "tools/png_output.h"

#include <QBuffer>
#include <QImage>

#include "image/ov_bitmap.h"

QByteArray PngOf(const TOVBitmap& bitmap) {
    const TOVBitmap* alpha = bitmap.ExistingAlphaChannel();
    QImage image(bitmap.Width(), bitmap.Height(), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* s = bitmap.ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        uint8_t* d = image.scanLine(y);
        const int depth = alpha ? 4 : 3;
        for (int x = 0; x < bitmap.Width(); ++x) {
            d[x * depth] = s[3 * x + 2];
            d[x * depth + 1] = s[3 * x + 1];
            d[x * depth + 2] = s[3 * x];
            if (a) d[x * depth + 3] = a[x];
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
