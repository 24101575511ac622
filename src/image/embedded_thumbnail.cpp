#include "image/embedded_thumbnail.h"

#include <algorithm>
#include <cmath>

bool EmbeddedThumbnailCovers(int thumbWidth, int thumbHeight, int width, int height, int boxWidth, int boxHeight) {
    if (thumbWidth <= 0 || thumbHeight <= 0 || width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
    int fitWidth = width, fitHeight = height;
    if (width > boxWidth || height > boxHeight) {
        const double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
        fitWidth = std::max(1, int(width * scale + 0.5));
        fitHeight = std::max(1, int(height * scale + 0.5));
    }
    // A thumbnail of another shape is padded with bars (or cropped): it is not the picture. Turned
    // pictures compare either way round.
    const double shape = double(thumbWidth) / thumbHeight, own = double(width) / height;
    if (std::abs(shape / own - 1) > 0.03 && std::abs(shape * own - 1) > 0.03) return false;
    return thumbWidth >= fitWidth || thumbHeight >= fitHeight;
}
