#pragma once
// What the thumbnail engine is asked for and what it answers. Plain values, any thread.
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_entry_handle.h"
#include "platform/error_kind.h"
#include "image/ov_bitmap.h"
#include "platform/file_time.h"

// A box larger than any picture: the picture at its own size.
constexpr int kFullSizeBox = 1 << 15;

struct TOVThumbRequest {
    uint64_t Id = 0;        // the caller's, stable; a new request with the same id supersedes the old one
    std::string Source;     // a file, or a path into an archive (split once, when asked)
    TOVEntryHandle Entry;   // the archive item, when the caller has it: Source is then only its name
    int BoxWidth = 130, BoxHeight = 130;
    int Priority = 0;       // higher first; equal ones in the order asked
    bool AdjustOrientation = false;  // turn by the EXIF orientation
    bool AllowEmbedded = false;      // an embedded (EXIF) thumbnail may serve when it covers the box
    bool Enlarge = false;            // a picture smaller than the box both ways is enlarged to fit it
    bool Background = false;         // made only to be kept in the thumbnail stores: nothing is delivered
};

struct TOVThumbResult {
    uint64_t Id = 0;
    std::shared_ptr<const TOVBitmap> Bitmap;  // fitted into the box; null when no picture could be made
    int OriginalWidth = 0, OriginalHeight = 0;  // the picture's size in the file (turned when turned)
    TDateTime ExifDate = 0;                     // when the camera took it; 0 when unknown
    TOVError Error;                             // why there is no picture
    // For an archive item: what was read, and the catalogue's password generation it was read
    // under (a password error is answered through the password broker, then asked again).
    TOVEntryHandle Entry;
    uint64_t PasswordGeneration = 0;
};
