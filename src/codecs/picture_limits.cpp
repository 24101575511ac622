#include "codecs/picture_limits.h"

bool DeclaredSizeFits(int64_t width, int64_t height, int64_t fileBytes, int64_t pixelsPerByte) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    const int64_t pixels = width * height;  // at most 2^32: no overflow
    if (pixels <= kFreePixels) return true;
    if (fileBytes <= 0 || pixelsPerByte <= 0) return false;
    // fileBytes x pixelsPerByte may overflow for absurd inputs: compare by division instead.
    return (pixels - kFreePixels + pixelsPerByte - 1) / pixelsPerByte <= fileBytes;
}
