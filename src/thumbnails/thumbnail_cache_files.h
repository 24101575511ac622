#pragma once
// The thumbnail cache's files on disk: its folder and database made private to the user, and
// which file a path names now. Any thread.
#include <cstdint>
#include <string>

// Makes the folder and the ones above it when missing; the folder private even when it was made
// earlier, since the thumbnails show what the user's archives hold. False when it is no folder of the user's.
bool MakeCacheFolder(const std::string& folder);
// The database and its companions readable by the user alone (SQLite makes the companions with
// the database's mode).
void MakeCacheFilePrivate(const std::string& path);

// Which file a path names now: a file set aside and made anew is another one.
struct TCacheFileId {
    uint64_t Device = 0, Inode = 0;
    bool operator==(const TCacheFileId&) const = default;
};
TCacheFileId CacheFileId(const std::string& path);
int64_t CacheFileSize(const std::string& path);
