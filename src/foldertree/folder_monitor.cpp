/*
 * Watches folders through one non-blocking inotify descriptor and the mount table through an open
 * /proc/self/mountinfo, both read from the Qt event loop by QSocketNotifier objects. Watch and
 * Unwatch keep byWatch_ and byPath_ as mirror maps between watch descriptors and folder paths.
 * ReadEvents turns kernel events into watched folder paths in pending_ and starts the single-shot
 * settle_ timer. When the timer fires, Flush drains what is still queued and hands the whole set
 * to changed_ at once. Mount changes call mounts_ at once, with no pause.
 */
#include "foldertree/folder_monitor.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <vector>

TOVFolderMonitor::TOVFolderMonitor(std::function<void(const std::set<std::string>&)> changed, std::function<void()> mounts)
    : changed_(std::move(changed)), mounts_(std::move(mounts)) {
    // When this fails, fd_ stays negative, no notifier exists and every Watch returns false.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadEvents(); });
    }
    // The kernel marks /proc/self/mountinfo exceptional when the mount table changes.
    mountFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mountFd_ >= 0) {
        mountNotifier_ = std::make_unique<QSocketNotifier>(mountFd_, QSocketNotifier::Exception);
        connect(mountNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            ::lseek(mountFd_, 0, SEEK_SET);
            while (::read(mountFd_, buffer, sizeof buffer) > 0) {
            }
            if (mounts_) mounts_();
        });
    }
    // The timer is not restarted by later events, so a burst is delivered DebounceMs after its
    // first event, not its last.
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, [this] { Flush(); });
}

TOVFolderMonitor::~TOVFolderMonitor() {
    // The notifiers go before their descriptors are closed, so none is left on a closed
    // descriptor.
    notifier_.reset();
    mountNotifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (mountFd_ >= 0) ::close(mountFd_);
}

bool TOVFolderMonitor::Watch(const std::string& folder) {
    if (fd_ < 0 || folder.empty()) return false;
    // A folder already watched keeps its old mask, so FilesToo changed later does not reach it.
    if (byPath_.count(folder)) return true;
    const int wd = inotify_add_watch(fd_, folder.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW |
                                         (FilesToo ? IN_CLOSE_WRITE : 0u));
    // A path that is missing or not a folder fails here and leaves both maps unchanged.
    if (wd < 0) return false;
    // Two paths can name one folder (a link); the kernel gives both the same watch.
    if (auto old = byWatch_.find(wd); old != byWatch_.end()) byPath_.erase(old->second);
    byWatch_[wd] = folder;
    byPath_[folder] = wd;
    return true;
}

void TOVFolderMonitor::Unwatch(const std::string& folder) {
    const auto it = byPath_.find(folder);
    if (it == byPath_.end()) return;
    inotify_rm_watch(fd_, it->second);
    byWatch_.erase(it->second);
    byPath_.erase(it);
}

void TOVFolderMonitor::UnwatchBelow(const std::string& folder) {
    // "/a" becomes "/a/", so "/ab" is not taken as below it; "/" is kept as is, so every other
    // watched path is below it.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    // Paths are collected first because Unwatch erases from byPath_, which would break the loop
    // over it.
    std::vector<std::string> below;
    for (const auto& [path, wd] : byPath_)
        if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size()) below.push_back(path);
    for (const std::string& path : below) Unwatch(path);
}

void TOVFolderMonitor::ReadEvents() {
    alignas(inotify_event) char buffer[16384];
    // Reads until the non-blocking read returns nothing, so one activation empties the kernel's
    // queue.
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the header plus len bytes of name, so this steps to the next record.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_IGNORED) {
                // The folder itself went: forget its watch.
                if (auto it = byWatch_.find(event->wd); it != byWatch_.end()) {
                    byPath_.erase(it->second);
                    byWatch_.erase(it);
                }
                continue;
            }
            // Files come and go in bursts; only folders change the tree.
            if (!FilesToo && !(event->mask & IN_ISDIR) && !(event->mask & IN_Q_OVERFLOW)) continue;
            // An overflow means events were lost and names no folder, so every watched folder is
            // marked changed.
            if (event->mask & IN_Q_OVERFLOW) {
                for (const auto& [path, wd] : byPath_) pending_.insert(path);
                continue;
            }
            // The folder recorded is the watched one, not the entry the event names; events of a
            // watch already removed are dropped.
            if (auto it = byWatch_.find(event->wd); it != byWatch_.end()) pending_.insert(it->second);
        }
    }
    // Events at 0 ms and 150 ms: the timer starts at 0 and both go out together at 200 ms.
    if (!pending_.empty() && !settle_.isActive()) settle_.start(DebounceMs);
}

void TOVFolderMonitor::Flush() {
    settle_.stop();
    if (fd_ >= 0) {
        // What the kernel has queued but the event loop has not read yet.
        QSignalBlocker block(notifier_.get());
        ReadEvents();
        // ReadEvents may have started the timer again; stopping it keeps these events from being
        // delivered twice.
        settle_.stop();
    }
    if (pending_.empty()) return;
    std::set<std::string> changed;
    // The set is swapped out before the callback, so a callback that watches, unwatches or flushes
    // starts from an empty pending_.
    changed.swap(pending_);
    if (changed_) changed_(changed);
}
