#pragma once
// The thumbnail view's listing of a folder on disk: the listing that runs, the generation its
// queued batches carry (a batch of an earlier listing finds another generation and is dropped),
// and listings that were stopped while their workers were still inside a file system call: the
// GUI thread never waits for those; they are let go once their workers have returned. GUI thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/folder_listing.h"
#include "mview/mview_texts.h"

struct TOVFolderFill {
    uint64_t Generation = 0;
    std::string Folder;  // without a trailing "/", but "/" itself
    std::array<TOVOvantaMViewDefaultText, 3> Texts{ovdtNone, ovdtNone, ovdtNone};  // top, info, bottom
    std::unique_ptr<TOVFolderListing> Listing;
    std::vector<std::unique_ptr<TOVFolderListing>> Stopped;

    bool Running() const { return Listing != nullptr; }
    // Cancels the running listing (its batches still queued are dropped by their generation).
    void Stop();
    // Cancels everything and waits for every worker (the view is going away).
    void StopAndJoin();
};
