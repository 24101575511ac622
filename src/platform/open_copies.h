#pragma once
// Entries extracted to be opened with another application go to a private per-user folder,
// $XDG_CACHE_HOME/quorvix/open (mode 0700), one new folder per extraction so that two entries of
// the same name never meet and a copy an application still holds is never overwritten. Any thread.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_kind.h"

// Makes folder (mode 0700) when missing, and makes an existing one private too. False with the
// reason when it is no folder of this user's, a link, or cannot be made private.
bool PrivateFolder(const std::string& folder, TOVError* error = nullptr);
// The private folder, made when missing. Empty text with the reason when it cannot be made safe
// (not a folder of this user, a link, or other users may enter it).
std::string OpenCopiesFolder(TOVError* error = nullptr);
// A new, empty folder below it for one extraction (mode 0700), or empty text with the reason.
std::string NewOpenCopyFolder(TOVError* error = nullptr);
// A private temporary file for data too large to hold in memory, open for reading and writing: in
// the private cache folder (on disk, unlike a /tmp that may be memory) and without a name, so
// that nothing of it outlives its descriptor, even after a crash. -1 with the reason when none
// can be made.
int NewPrivateTemporaryFile(TOVError* error = nullptr);
// The copies one window made, removed when it goes (a viewer that holds one keeps its open file;
// only the name goes), copies of encrypted entries first: decrypted data does not stay on disk.
class TOVOpenCopies {
public:
    TOVOpenCopies() = default;
    TOVOpenCopies(const TOVOpenCopies&) = delete;
    TOVOpenCopies& operator=(const TOVOpenCopies&) = delete;
    ~TOVOpenCopies() { RemoveAll(); }
    // A folder from NewOpenCopyFolder; encrypted: it holds a decrypted entry.
    void Add(const std::string& folder, bool encrypted);
    void RemoveAll();

private:
    std::vector<std::pair<std::string, bool>> folders_;
};

// Removes the extraction folders older than maxAge (their own time, set when their files were
// written); called at start-up, never while an application may still hold a fresh copy.
// Answers how many were removed.
int RemoveStaleOpenCopies(std::chrono::seconds maxAge = std::chrono::hours(24));
