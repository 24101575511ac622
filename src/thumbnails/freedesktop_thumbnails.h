#pragma once
// TOVFreedesktopThumbnails: the desktop's shared thumbnails of plain files (the freedesktop.org
// Thumbnail Managing Standard): PNG files named by the MD5 of the file's URI, in
// $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}, each carrying Thumb::URI and
// Thumb::MTime. File managers read what we write and we read what they made; one whose MTime or
// URI differs from the file's is never served. Synchronous; any thread.
#include <optional>
#include <string>

#include "thumbnails/thumbnail_request.h"

class TOVFreedesktopThumbnails {
public:
    // root: the folder that holds normal/, large/...; DefaultRoot() by default.
    explicit TOVFreedesktopThumbnails(std::string root = DefaultRoot());
    // $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails; empty when the user's cache folder is unknown.
    static std::string DefaultRoot();
    const std::string& Root() const { return root_; }

    // The edge of the smallest size class that covers the box (128, 256, 512 or 1024); 0 when
    // the box is larger than all of them.
    static int SizeClassFor(int boxWidth, int boxHeight);
    // file:// URI of an absolute path, percent-encoded as the standard wants.
    static std::string UriOf(const std::string& absolutePath);
    // Where the thumbnail of a file of that size class lives.
    std::string PathFor(const std::string& absolutePath, int sizeClass) const;
    // Files inside the thumbnail folders themselves are never thumbnailed.
    bool IsInside(const std::string& absolutePath) const;

    // What a thumbnail is current for: the file's modification time (seconds) and size.
    struct TFileStamp {
        long long MTime = 0, Size = 0;
    };
    // The file's stamp now; none when it cannot be read.
    static std::optional<TFileStamp> StampOf(const std::string& path);

    // The stored thumbnail of the file for this size class, when it is there and current (URI
    // and MTime equal the file's, and Thumb::Size when it has one); Bitmap is as stored (24-bit plus alpha when it has one),
    // OriginalWidth/Height from Thumb::Image::Width/Height (0 when absent).
    std::optional<TOVThumbResult> Find(const std::string& absolutePath, int sizeClass) const;
    // Writes thumbnail (which fits sizeClass) through a temporary file and a rename, mode 0600,
    // with Thumb::URI, Thumb::MTime, Thumb::Size, Thumb::Image::Width/Height and Software.
    // stamp: the file's as it was read before the decode (a file changed since must not pass for
    // the picture); the file's now when none is given. False when it could not be written
    // (nothing half-written is left).
    bool Store(const std::string& absolutePath, int sizeClass, const TOVBitmap& thumbnail, int originalWidth,
               int originalHeight, std::optional<TFileStamp> stamp = std::nullopt) const;

private:
    std::string root_;
};
