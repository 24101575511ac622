/*
 * Produces a Qt image of a bitmap at a display size. The source is converted to 24-bit RGB when
 * needed and scaled by stretching or a resampling filter, and its alpha channel, when asked for,
 * is scaled the same way. The pixels are then written as 32-bit Qt pixels, premultiplied only when
 * a not fully opaque alpha remains. FitSize computes the size to ask for.
 */
#include "mview/display_copy.h"

#include <algorithm>
#include <cmath>

#include "image/resample.h"

// Fits w×h inside bw×bh keeping the aspect: 4000×3000 into 800×800 uses factor 0.2 and gives
// 800×600. Pictures smaller on both sides keep their size unless stretchSmall is set; each side is
// at least 1, and a non-positive size gives 1×1.
QSize FitSize(int w, int h, int bw, int bh, bool stretchSmall) {
    if (w <= 0 || h <= 0) return {1, 1};
    if (!stretchSmall && w < bw && h < bh) return {w, h};
    const double f = std::min(double(bw) / w, double(bh) / h);
    const int fw = std::max(1, std::min(bw, int(std::nearbyint(w * f))));
    const int fh = std::max(1, std::min(bh, int(std::nearbyint(h * f))));
    return {fw, fh};
}

QImage MakeDisplayCopy(const TOVBitmap& source, QSize size, TResampleFilter filter, bool withAlpha) {
    TOVBitmap rgb;
    const TOVBitmap* from = &source;
    if (source.PixelFormat() != ov24RGB) {
        rgb.SetLocation(ovMemory);
        rgb.Assign(source);
        rgb.SetPixelFormat(ov24RGB);
        from = &rgb;
    }
    const bool same = from->Width() == size.width() && from->Height() == size.height();
    TOVBitmap scaled;
    if (!same) {
        scaled.SetLocation(ovMemory);
        scaled.Allocate(size.width(), size.height(), ov24RGB);
        if (filter == rfNone)
            Stretch(*from, scaled);
        else
            Resample(*from, scaled, filter);
        // Keeps the 24-bit layout that the copy loop reads, whatever the scaling call left.
        if (scaled.PixelFormat() != ov24RGB) scaled.SetPixelFormat(ov24RGB);
    }
    const TOVBitmap& pixels = same ? *from : scaled;
    const TOVBitmap* alpha = withAlpha ? source.ExistingAlphaChannel() : nullptr;
    TOVBitmap scaledAlpha;
    if (alpha && !same) {
        scaledAlpha.SetLocation(ovMemory);
        scaledAlpha.Allocate(size.width(), size.height(), ov8g);
        if (filter == rfNone)
            Stretch(*alpha, scaledAlpha);
        else
            Resample(*alpha, scaledAlpha, filter);
        if (scaledAlpha.PixelFormat() != ov8g) scaledAlpha.SetPixelFormat(ov8g);
        alpha = &scaledAlpha;
    }
    // A fully opaque alpha channel draws as a plain picture: a copy instead of a blend.
    if (alpha) {
        bool opaque = true;
        // The check runs on the scaled alpha, so only the pixels to be shown decide it.
        for (int y = 0; y < size.height() && opaque; ++y) {
            const uint8_t* a = alpha->ScanLine(y);
            opaque = std::all_of(a, a + size.width(), [](uint8_t v) { return v == 255; });
        }
        if (opaque) alpha = nullptr;
    }
    QImage image(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t* s = pixels.ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Source rows hold each pixel as blue, green, red bytes.
            const int b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
            if (a) {
                const int k = a[x];
                // The premultiplied format needs each colour scaled by alpha: red 200 at alpha 128
                // stores 200*128/255 = 100.
                line[x] = qRgba(r * k / 255, g * k / 255, b * k / 255, k);
            } else {
                line[x] = qRgb(r, g, b);
            }
        }
    }
    return image;
}
