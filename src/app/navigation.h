#pragma once
// TOVNavigation: where the main window is and how it moves. Archives are read (their password
// got on the way), opened and refreshed; folders on disk browsed and followed; the tree's reports,
// Go Up, double-clicks and the command line turned into places (TOVPlace) and filled into the
// grid; the selection kept across refills. It owns the place shown and the browsing state; it
// drives the grid and the tree, and asks the window (TOVNavigationHost) for the rest. GUI thread.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "app/place.h"

class QPushButton;
class QWidget;
class TOVFolderMonitor;
class TOVFolderTree;
class TOvantaMView;

// What navigation needs of the window it serves.
class TOVNavigationHost {
public:
    // The archive the commands act on (empty: none), and showing another one there.
    virtual std::string ShownArchive() const = 0;
    virtual void ShowArchive(const std::string& fileName) = 0;
    virtual void ShowTitleOf(const std::string& path) = 0;
    // An extraction runs: nothing else may start.
    virtual bool ExtractionBusy() const = 0;
    // The window's choices: the flat listing, loading on demand, the preview beside the grid.
    virtual bool FlatView() const = 0;
    virtual bool LoadOnDemand() const = 0;
    virtual void AttachPreview() = 0;
    // A fill that loads every picture before it ends: the commands wait (true), then come back.
    virtual void FillWaits(bool waiting) = 0;
    virtual void SortAgain() = 0;
    // The archive chosen in the open dialog (false: none).
    virtual bool ChooseArchive(std::string& fileName) = 0;
    virtual void ShowPicture(const std::string& path) = 0;
    virtual void OpenWithDesktop(const std::string& path) = 0;
    virtual void OpenEntry(int index) = 0;
    virtual void Say(const std::string& text) = 0;

protected:
    ~TOVNavigationHost() = default;
};

class TOVNavigation {
public:
    TOVNavigation(TOVNavigationHost& host, QWidget& window, TOvantaMView& grid, TOVFolderTree& tree, QPushButton& goUp);
    ~TOVNavigation();
    TOVNavigation(const TOVNavigation&) = delete;
    TOVNavigation& operator=(const TOVNavigation&) = delete;

    // See TForm1: the window's commands of the same names.
    bool OpenArchive(const std::string& fileName, const std::string& innerFolder, std::function<void()> shown);
    void BrowseFolder(const std::string& folder);
    void OpenCommandLine(const std::string& path);
    void SelectArchive();
    void Refresh();
    void Reload();
    void ShowArchiveFolder(const TOVPlace& where);
    void TreeFolderChanged(const std::string& folder);
    void GoUp();
    void EntryActivated();
    bool SelectEntryNamed(const std::string& path, bool scrollToIt = true);
    std::string EntryName(int index) const;

    bool BrowsingFolders() const { return browsing_; }
    const TOVPlace& Shown() const { return shown_; }
    // A fill that loads every picture before it ends is running.
    bool Filling() const { return filling_; }
    bool Busy() const { return filling_ || host_.ExtractionBusy(); }

private:
    // Opens the archive's catalogue (asking for the password of encrypted names); when it cannot
    // be opened, says why and answers false.
    void ReadArchiveThen(const std::string& fileName, std::function<void(bool read)> then);
    void SayCannotOpen(const std::string& fileName, const std::string& why);
    // Refills the grid from a place and updates "Go Up". archiveOpened: the archive as opened
    // (its root or flat listing), not a folder reached by its path.
    void Fill(const TOVPlace& where, bool archiveOpened = false);
    void FillFromArchive(const TOVPlace& where, const std::string& select);
    bool CanGoUp(const TOVPlace& where, bool archiveOpened) const;
    // Browsing the machine's folders: shows a place through the tree when it has a node for it.
    void GoTo(const TOVPlace& where);
    void GoToRead(const TOVPlace& where);
    void ShowLocation(const TOVPlace& where);
    void ShowReadLocation(const TOVPlace& where);
    void OpenFileOnDisk(const std::string& path);
    // A folder listing's batches and end.
    void FolderBatchArrived();
    void FolderListed(const std::string& error);
    // The folder on disk the grid shows, followed: files added, removed or written there show.
    void FollowFolder(const std::string& folder);
    void ShownFolderChanged();

    TOVNavigationHost& host_;
    QPointer<QWidget> window_;
    TOvantaMView& grid_;
    TOVFolderTree& tree_;
    QPushButton& goUp_;
    TOVPlace shown_;              // where the grid is
    bool browsing_ = false;       // the tree shows the machine's places (BrowseFolder)
    bool refreshing_ = false;     // the refresh guard: the tree's own folder reports are ignored
    bool filling_ = false;        // a fill without on-demand loading is running
    std::string pendingSelection_;  // the entry the next place shown selects (Go Up's origin)
    std::string selectWhenListed_;  // the same, while a folder listing runs
    bool followFirst_ = false;      // a folder listing selects its first entry until the user chooses
    std::string autoSelected_;      // what it selected
    int locationsAsked_ = 0;        // ShowLocation calls, however they ended
    std::unique_ptr<TOVFolderMonitor> shownFolderMonitor_;
    std::string followedFolder_;
};
