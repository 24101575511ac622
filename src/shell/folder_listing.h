#pragma once
// TOVFolderListing: one folder on disk read on a worker thread (readdir and one statx per name),
// handed over in batches: a small first one, so the first screen comes at once, then batches
// that double up to a limit. Read only; symbolic links are listed as what they point to (a link
// to a folder is a folder) and never followed further, so a loop of links costs nothing; pipes,
// sockets and devices are left out (nothing may open them to look for a picture). No
// widgets: the handlers run on the worker and must only hand the items on (a view turns them
// into queued calls); they never wait for the thread that owns the listing.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_time.h"

struct TOVFolderItem {
    std::string Name;       // the name in its folder
    bool IsFolder = false;  // a folder, or a link to one
    bool IsLink = false;
    int64_t Size = 0;
    TDateTime Created = 0, Edited = 0;  // local time; the birth time when the file system keeps it
};

struct TOVFolderListingOptions {
    bool ShowHidden = false;  // dot files, which file managers hide by default
    size_t FirstBatch = 128;
    size_t MaxBatch = 8192;
};

class TOVFolderListing {
public:
    using TBatchHandler = std::function<void(std::vector<TOVFolderItem> items)>;
    // Once at the end with an empty text, or with why the folder could not be read (the items
    // already handed over stay valid). Not called after a cancel.
    using TEndHandler = std::function<void(std::string error)>;

    TOVFolderListing(std::string folder, TOVFolderListingOptions options, TBatchHandler onBatch, TEndHandler onEnd);
    // Cancels and joins the worker (it stops at its next name).
    ~TOVFolderListing();
    TOVFolderListing(const TOVFolderListing&) = delete;
    TOVFolderListing& operator=(const TOVFolderListing&) = delete;

    void Cancel();
    // The worker has returned: destroying the listing now waits for nothing.
    bool Finished() const { return finished_; }
    const std::string& Folder() const { return folder_; }

private:
    void Run();
    bool Hand(std::vector<TOVFolderItem>& batch, int& handed);

    const std::string folder_;
    const TOVFolderListingOptions options_;
    TBatchHandler onBatch_;
    TEndHandler onEnd_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::thread worker_;  // last: started when everything it reads is in place
};

// Tests: holds the worker of each listing of a folder once it has handed over so many batches,
// until the gate opens or that listing is cancelled, so a test sees a listing that is certainly
// half done.
class TOVFolderListingGate {
public:
    TOVFolderListingGate(std::string folder, int holdAfterBatch) : folder_(std::move(folder)), holdAfter_(holdAfterBatch) {}
    void Open();
    // Worker side.
    void Pass(const std::string& folder, int handedBatches, const std::atomic<bool>& cancelled);
    void Wake();
    // How many workers are being held now.
    int Held() const;

private:
    const std::string folder_;
    const int holdAfter_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int held_ = 0;
};
void SetFolderListingGate(TOVFolderListingGate* gate);
