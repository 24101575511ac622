#pragma once
// A thumbnail as the cache keeps it: WebP, lossy (quality 90) for the colours, the alpha channel
// lossless. Small enough that hundreds fit in a few megabytes, decoded in a fraction of a
// millisecond. Plain functions, any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TOVBitmap;

struct TOVEncodedThumbnail {
    std::vector<uint8_t> Bytes;  // empty when the picture could not be encoded
    bool HasAlpha = false;       // the picture had an alpha channel (even a fully opaque one)
};

// Any pixel format is accepted (converted to 24 bits on a copy); an alpha channel of another
// size than the picture is ignored.
TOVEncodedThumbnail EncodeThumbnail(const TOVBitmap& picture);
// A 24-bit bitmap in memory, with an alpha channel when hasAlpha; null when the bytes are no
// WebP picture or declare a size they cannot hold (the bytes come from a file that may be damaged).
std::unique_ptr<TOVBitmap> DecodeThumbnail(const uint8_t* data, size_t size, bool hasAlpha);
