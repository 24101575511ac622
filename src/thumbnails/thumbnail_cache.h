#pragma once
// TOVThumbnailCache: thumbnails of archive items kept between runs, in one SQLite database in
// WAL mode that every Quorvix process shares. Each thumbnail is stored small and compressed
// (WebP, its alpha channel kept), with the picture's size and date. The database is never a
// reason for a thumbnail to fail: a damaged file is set aside and rebuilt, a busy one answers
// misses and drops writes, a folder that cannot be written turns the cache off. Synchronous:
// the engine's writer thread calls Store. Any thread; calls are serialised inside.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "thumbnails/thumbnail_request.h"

struct sqlite3;

// Which archive file, as it is on disk now: a rewritten, replaced or touched file is another one.
struct TOVArchiveIdentity {
    std::string Path;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // modification time, nanoseconds since 1970
    bool Known() const { return Inode != 0 || Size != 0 || ModifiedNs != 0; }
    // Unknown (all zero but the path) when the file cannot be looked at.
    static TOVArchiveIdentity OfFile(const std::string& path);
};

// Everything a cached thumbnail depends on.
struct TOVThumbCacheKey {
    TOVArchiveIdentity Archive;
    std::string ItemPath;
    int64_t ItemSize = 0;
    uint64_t ItemModified = 0;  // the item's file time as the archive lists it; 0 when none
    uint32_t ItemCRC = 0;
    bool HasCRC = false;
    int BoxWidth = 0, BoxHeight = 0;
    int Flags = 0;  // kThumbKey... below
};
constexpr int kThumbKeyOriented = 1;   // turned by the EXIF orientation
constexpr int kThumbKeyEmbedded = 2;   // an embedded thumbnail could serve
constexpr int kThumbKeyEnlarged = 4;   // small pictures enlarged to the box
constexpr int kThumbKeyPreview = 8;    // the picture as the preview showed it (the box is its area)
// The flags of a request.
int ThumbKeyFlags(const TOVThumbRequest& request);

class TOVThumbnailCache {
public:
    static constexpr int64_t kDefaultCapBytes = int64_t(512) << 20;
    // Opens (or makes) folder/thumbnails-vN.db (N: the layout's number); the folder is made, or made
    // private, with mode 0700, and the files 0600; a folder of another user leaves the cache off.
    // Never throws: when nothing can be written there, Enabled() is false and every call is a
    // no-op or a miss.
    explicit TOVThumbnailCache(std::string folder, int64_t capBytes = kDefaultCapBytes);
    ~TOVThumbnailCache();
    TOVThumbnailCache(const TOVThumbnailCache&) = delete;
    TOVThumbnailCache& operator=(const TOVThumbnailCache&) = delete;
    // $XDG_CACHE_HOME/quorvix, or ~/.cache/quorvix.
    static std::string DefaultFolder();

    bool Enabled() const;
    std::string FileName() const;

    // One lookup per key, in one read transaction; a miss is nullopt. A hit's Bitmap is the
    // stored thumbnail (24-bit, with its alpha channel when it had one); OriginalWidth/Height and
    // ExifDate are as stored; Entry and PasswordGeneration are left empty. Marks the hits used.
    std::vector<std::optional<TOVThumbResult>> Find(const std::vector<TOVThumbCacheKey>& keys);
    // Whether each key is stored, without decoding anything.
    std::vector<bool> Contains(const std::vector<TOVThumbCacheKey>& keys);
    // Writes them in one transaction (results without a Bitmap are skipped); replaces equal keys.
    // Rows of the same archive path under another identity are dropped (the file was rewritten).
    // Evicts the least recently used rows while the stored bytes exceed the cap.
    void Store(const std::vector<std::pair<TOVThumbCacheKey, TOVThumbResult>>& entries);

    struct TUsage {
        int64_t Entries = 0;
        int64_t Bytes = 0;      // the stored thumbnails' bytes
        int64_t FileBytes = 0;  // the database file with its WAL
    };
    TUsage Usage();
    // Empties it. False when it could not (it is off, or the file could not be written).
    bool Clear();
    int64_t CapBytes() const;
    void SetCapBytes(int64_t bytes);

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
