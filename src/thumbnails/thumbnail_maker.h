#pragma once
// TOVThumbnailMaker: one picture into a thumbnail that fits a box. Decodes at the reduced scale
// the reader offers for the box (JPEG 1/2, 1/4, 1/8) and shrinks the rest with the resampler's
// fast linear path. Each worker owns one (its decoder state); one thread at a time.
#include <atomic>
#include <string>

#include "core/stream.h"
#include "image/ovanta_io.h"
#include "thumbnails/thumbnail_request.h"

class TOVThumbnailMaker {
public:
    // From a file on disk.
    TOVThumbResult FromFile(const TOVThumbRequest& request, const std::string& fileName);
    // From bytes in memory (an archive entry); itemName gives the kind.
    TOVThumbResult FromMemory(const TOVThumbRequest& request, TOVStream& data, const std::string& itemName);
    // Stops the picture being made (any thread).
    void Abort() { io_.SetAborting(true); }

private:
    void Prepare(const TOVThumbRequest& request);
    bool EmbeddedTooSmall(const TOVThumbRequest& request);
    TOVThumbResult Finish(const TOVThumbRequest& request, bool loaded);
    TOvantaIO io_;
};

// Whether a name is of a picture the engine can make a thumbnail of (by its extension).
bool IsThumbnailCandidate(const std::string& name);
// "YYYY:MM:DD HH:MM:SS" as a date-time; 0 when it is not one.
TDateTime ParseExifDate(const std::string& text);
