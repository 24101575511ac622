/*
 * Reads one folder on a worker thread. Run walks readdir, Describe fills in each name's type, size
 * and times from statx, and Hand passes batches to the batch handler, whose size grows from
 * FirstBatch towards MaxBatch. The end handler gets an empty text or the reading error, and is
 * skipped after a cancel. Cancel sets a flag that the worker checks before each name and after
 * each batch, and wakes any test gate; the destructor cancels and joins. A process-wide gate, when
 * set, lets tests hold the workers of one folder.
 */
#include "shell/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace {

// Shared by every listing; null when no test gate is set.
std::atomic<TOVFolderListingGate*> listingGate{nullptr};

TDateTime LocalTime(const statx_timestamp& t) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    // Times before 1601 give 0. Later ones become 100 ns ticks from 1601: a time of 0 (1970)
    // becomes 11644473600 * 10^7.
    if (t.tv_sec < -kSecondsFrom1601To1970) return 0;
    return FileTimeToLocalDateTime(uint64_t(t.tv_sec + kSecondsFrom1601To1970) * 10000000ull + t.tv_nsec / 100);
}

void Take(const struct statx& info, TOVFolderItem& item) {
    item.IsFolder = S_ISDIR(info.stx_mode);
    item.Size = item.IsFolder ? 0 : int64_t(info.stx_size);
    item.Edited = LocalTime(info.stx_mtime);
    // The birth time is used only when the file system reported it; otherwise the modification
    // time stands in.
    item.Created = (info.stx_mask & STATX_BTIME) ? LocalTime(info.stx_btime) : item.Edited;
}

// False for names that are not listed: gone since readdir saw them, or neither a file nor a
// folder (a pipe, a socket, a device: opening one to look for a picture could wait for ever).
bool Describe(int folder, const dirent& entry, TOVFolderItem& item) {
    constexpr unsigned kWanted = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    // No automounts: listing a folder never mounts what lies below it.
    struct statx info {};
    // The first call describes a link itself rather than its target, so the item can be marked as
    // a link.
    if (statx(folder, entry.d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &info) != 0) {
        if (errno == ENOENT) return false;
        // A name without its details is still shown, when what readdir says of it allows.
        item.IsFolder = entry.d_type == DT_DIR;
        // Size and dates stay 0 here; a pipe, socket or device reported by d_type is still left
        // out.
        return entry.d_type == DT_DIR || entry.d_type == DT_REG || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN;
    }
    Take(info, item);
    if (S_ISLNK(info.stx_mode)) {
        item.IsLink = true;
        // What the link points to, once; a dangling link or a loop stays a plain entry.
        struct statx target {};
        // A failed second statx keeps the link's own details. The link is then neither a regular
        // file nor a folder, but it is still listed.
        if (statx(folder, entry.d_name, AT_NO_AUTOMOUNT, kWanted, &target) != 0) return true;
        // From here on the target decides, so a link to a pipe or device is left out.
        info = target;
        Take(info, item);
    }
    return S_ISREG(info.stx_mode) || S_ISDIR(info.stx_mode);
}

}  // namespace

TOVFolderListing::TOVFolderListing(std::string folder, TOVFolderListingOptions options, TBatchHandler onBatch,
                                   TEndHandler onEnd)
    : folder_(std::move(folder)),
      options_(options),
      onBatch_(std::move(onBatch)),
      onEnd_(std::move(onEnd)),
      worker_([this] { Run(); }) {}

TOVFolderListing::~TOVFolderListing() {
    Cancel();
    worker_.join();
}

// Waking the gate lets a held worker recheck cancelled_ and go on.
void TOVFolderListing::Cancel() {
    cancelled_ = true;
    if (TOVFolderListingGate* gate = listingGate.load()) gate->Wake();
}

// The batch is moved out and reset to empty. The count is raised before the gate check, so the
// gate sees the number of batches handed so far, this one included.
bool TOVFolderListing::Hand(std::vector<TOVFolderItem>& batch, int& handed) {
    onBatch_(std::move(batch));
    batch = {};
    ++handed;
    if (TOVFolderListingGate* gate = listingGate.load()) gate->Pass(folder_, handed, cancelled_);
    return !cancelled_;
}

void TOVFolderListing::Run() {
    // finished_ is set on every way out of Run, early returns included.
    struct TFinished {
        std::atomic<bool>& flag;
        ~TFinished() { flag = true; }
    } finished{finished_};
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder_.c_str()), closedir);
    if (!dir) {
        const std::string why = std::generic_category().message(errno);
        // A cancelled listing reports nothing, not even the error.
        if (!cancelled_) onEnd_("Cannot read the folder \"" + folder_ + "\": " + why);
        return;
    }
    const int fd = dirfd(dir.get());
    std::vector<TOVFolderItem> batch;
    // At least 1, so that doubling can grow it: with 0 it would stay 0.
    size_t limit = std::max<size_t>(1, options_.FirstBatch);
    int handed = 0;
    std::string error;
    while (!cancelled_) {
        // readdir returns null both at the end and on error, and only errno tells the two apart.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                error = "Reading the folder \"" + folder_ + "\" stopped: " + std::generic_category().message(errno);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.') {
            // "." and ".." are always skipped; other dot names only when hidden names are not
            // asked for.
            if (name[1] == 0 || (name[1] == '.' && name[2] == 0)) continue;
            if (!options_.ShowHidden) continue;
        }
        TOVFolderItem item;
        item.Name = name;
        if (!Describe(fd, *entry, item)) continue;
        batch.push_back(std::move(item));
        if (batch.size() >= limit) {
            if (!Hand(batch, handed)) return;
            // With the defaults the limit goes 128, 256, ..., 8192 and then stays. If MaxBatch is
            // below the current limit, the limit stays where it is: FirstBatch 128 with MaxBatch
            // 100 keeps 128.
            limit = std::min(limit * 2, std::max(limit, options_.MaxBatch));
        }
    }
    if (cancelled_) return;
    // Names left over are handed as a last, smaller batch before the end report, whose text is
    // empty when readdir ended cleanly.
    if (!batch.empty() && !Hand(batch, handed)) return;
    onEnd_(std::move(error));
}

void TOVFolderListingGate::Open() {
    {
        std::lock_guard guard(lock_);
        // The flag is set under the lock so a waiting worker's predicate sees it; the notify can
        // follow outside.
        open_ = true;
    }
    changed_.notify_all();
}

void TOVFolderListingGate::Wake() {
    // Under the lock: a worker between its test and its wait cannot miss it.
    std::lock_guard guard(lock_);
    changed_.notify_all();
}

void TOVFolderListingGate::Pass(const std::string& folder, int handedBatches, const std::atomic<bool>& cancelled) {
    // Only workers of this gate's folder are held, and only at exactly holdAfter_ handed batches.
    if (folder != folder_ || handedBatches != holdAfter_) return;
    std::unique_lock guard(lock_);
    // The held count is raised before waiting, so Held() reports the worker while it waits for the
    // gate to open or its listing to be cancelled.
    ++held_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return open_ || cancelled.load(); });
    --held_;
}

int TOVFolderListingGate::Held() const {
    std::lock_guard guard(lock_);
    return held_;
}

// A null gate switches holding off for listings that check afterwards.
void SetFolderListingGate(TOVFolderListingGate* gate) { listingGate = gate; }
