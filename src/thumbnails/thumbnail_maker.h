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
    // An archive item, read whole through its catalogue (no password prompt).
    TOVThumbResult FromEntry(const TOVThumbRequest& request, const TOVEntryHandle& entry);
    // From bytes in memory (an archive entry); itemName gives the kind.
    TOVThumbResult FromMemory(const TOVThumbRequest& request, TOVStream& data, const std::string& itemName);
    TOVThumbnailMaker() { io_.SetAbortRequest(&abort_); }
    // Stops the picture being made, or the next one when none is (any thread). It sticks until
    // ResetAbort, so that an abort that comes before the decode starts is not lost.
    void Abort() {
        abort_ = true;
        io_.SetAborting(true);
    }
    void ResetAbort() { abort_ = false; }
    bool AbortRequested() const { return abort_; }

private:
    void Prepare(const TOVThumbRequest& request);
    bool EmbeddedTooSmall(const TOVThumbRequest& request);
    TOVThumbResult Finish(const TOVThumbRequest& request, bool loaded);
    std::atomic<bool> abort_{false};
    TOvantaIO io_;
};

// A thumbnail made for a larger box (or kept) fitted into the request's box, enlarged when it asks
// so; the same bitmap when it already fits. Null when there is no memory for it.
std::shared_ptr<const TOVBitmap> FitToBox(std::shared_ptr<const TOVBitmap> picture, const TOVThumbRequest& request);
// Whether a name is of a picture the engine can make a thumbnail of (by its extension).
bool IsThumbnailCandidate(const std::string& name);
// "YYYY:MM:DD HH:MM:SS" as a date-time; 0 when it is not one.
TDateTime ParseExifDate(const std::string& text);
