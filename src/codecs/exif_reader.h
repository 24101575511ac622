#pragma once
// The few EXIF facts the readers use, taken from the TIFF structure inside an EXIF block:
// orientation, resolution, interoperability index and where the JPEG thumbnail lies.
// Pure function, any thread.
#include <cstddef>
#include <cstdint>
#include <string>

struct TExifFacts {
    int Orientation = 1;
    double XResolution = 0, YResolution = 0;
    int ResolutionUnit = 2;
    std::string InteropIndex;
    std::string DateTimeOriginal;  // "YYYY:MM:DD HH:MM:SS" (the Exif directory's, else IFD0's DateTime)
    // Offset from the TIFF header and length of the JPEG thumbnail; 0 length when there is none.
    size_t ThumbnailOffset = 0, ThumbnailLength = 0;
};

// tiff: the bytes that start with "II*\0" or "MM\0*" (after the 6-byte "Exif\0\0" header).
// False when they are not a TIFF structure; fields that cannot be read keep their defaults.
bool ParseExifFacts(const uint8_t* tiff, size_t size, TExifFacts& facts);

class TIOParams;
// Parses the block and, when it is one, keeps it and its facts in params.
bool TakeExifFacts(const uint8_t* tiff, size_t size, TIOParams& params, TExifFacts& facts);
