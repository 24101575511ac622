#pragma once
// TOVFolderMonitor: watches folders on disk for folders that appear, vanish or are renamed in
// them (inotify, directory events only), and the mount table for volumes that come and go. One
// per tree, on the GUI thread: the kernel's events arrive through the event loop (no thread, no
// sleep) and are handed on once a burst has settled.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class QSocketNotifier;

class TOVFolderMonitor : public QObject {
    Q_OBJECT
public:
    // changed: the folders whose sub-folders changed; mounts: the mount table changed.
    TOVFolderMonitor(std::function<void(const std::set<std::string>& changed)> changed,
                     std::function<void()> mounts);
    ~TOVFolderMonitor() override;

    bool Watch(const std::string& folder);
    void Unwatch(const std::string& folder);
    // Stops watching the folder and everything below it.
    void UnwatchBelow(const std::string& folder);
    bool Watching(const std::string& folder) const { return byPath_.count(folder) != 0; }
    size_t WatchCount() const { return byPath_.size(); }
    // Delivers what has been seen now instead of after the pause (tests).
    void Flush();
    int DebounceMs = 200;
    // Files that appear, vanish, are renamed or finish being written count too (set before the
    // first Watch): for a view of the folder's entries rather than a tree of its folders.
    bool FilesToo = false;

private:
    void ReadEvents();

    std::function<void(const std::set<std::string>&)> changed_;
    std::function<void()> mounts_;
    int fd_ = -1;
    int mountFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_, mountNotifier_;
    std::unordered_map<int, std::string> byWatch_;
    std::unordered_map<std::string, int> byPath_;
    std::set<std::string> pending_;
    QTimer settle_;
};
