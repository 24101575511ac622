#include "image/embedded_thumbnail.h"

#include <algorithm>

bool EmbeddedThumbnailCovers(int thumbWidth, int thumbHeight, int width, int height, int boxWidth, int boxHeight) {
    if (thumbWidth <= 0 || thumbHeight <= 0 || width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
    int fitWidth = width, fitHeight = height;
    if (width > boxWidth || height > boxHeight) {
        const double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
        fitWidth = std::max(1, int(width * scale + 0.5));
        fitHeight = std::max(1, int(height * scale + 0.5));
    }
    return thumbWidth >= fitWidth || thumbHeight >= fitHeight;
}
