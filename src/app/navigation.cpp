#include "app/navigation.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "app/hourglass_handler.h"
#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/password_broker.h"
#include "archive/password_retry.h"
#include "core/file_format_registry.h"
#include "core/string_utils.h"
#include "foldertree/folder_monitor.h"
#include "foldertree/folder_tree.h"
#include "image/format_detection.h"
#include "mview/ovanta_mview.h"
#include "platform/start_trace.h"

namespace {

// The refresh guard: while set, the tree's own folder reports are ignored.
struct TGuard {
    bool& flag;
    explicit TGuard(bool& f) : flag(f) { flag = true; }
    ~TGuard() { flag = false; }
};

}  // namespace

TOVNavigation::TOVNavigation(TOVNavigationHost& host, QWidget& window, TOvantaMView& grid, TOVFolderTree& tree,
                             QPushButton& goUp)
    : host_(host), window_(&window), grid_(grid), tree_(tree), goUp_(goUp) {
    // The folder listings this starts report here.
    grid_.OnFolderBatch = [this](TOVCustomMView&, int) { FolderBatchArrived(); };
    grid_.OnFolderListed = [this](TOVCustomMView&, const std::string& error) { FolderListed(error); };
}

TOVNavigation::~TOVNavigation() = default;

// An archive is read before anything shows it; one whose list of names is encrypted gets its
// password on the way (asked here, or the answer of a question already open for it awaited).
// Opening it is the user's command: a password declined before is asked for again. then(read)
// runs once, maybe at once; an archive that cannot be read has said why before.
void TOVNavigation::ReadArchiveThen(const std::string& fileName, std::function<void(bool read)> then) {
    TOVPasswordBroker::Instance().Reopened(fileName);
    QPointer<QWidget> window = window_;
    OpenCatalogWithPassword(fileName, TOVPasswordAsk::Explicit,
                            [this, window, fileName, then = std::move(then)](std::shared_ptr<TOVArchiveCatalog> catalog,
                                                                             const TOVError& error) {
                                if (!window) return;  // the window, and this with it, went meanwhile
                                if (!catalog) {
                                    SayCannotOpen(fileName, error.Message);
                                    return then(false);
                                }
                                ov::TraceStart("archive catalogue read");
                                // A damaged archive shows what could be read, and says that it is not all.
                                if (!catalog->Damage().empty())
                                    host_.Say(QStringLiteral("\"%1\" is damaged: %2. What could be read is shown.")
                                                  .arg(QString::fromStdString(ov::ExtractFileName(fileName)),
                                                       QString::fromStdString(catalog->Damage()))
                                                  .toStdString());
                                then(true);
                            });
}

void TOVNavigation::SayCannotOpen(const std::string& fileName, const std::string& why) {
    // A reason that names the file already says it all.
    host_.Say(why.find(fileName) != std::string::npos ? why : "Cannot open \"" + fileName + "\":\n" + why);
}

bool TOVNavigation::OpenArchive(const std::string& fileName, const std::string& innerFolder, std::function<void()> shown) {
    if (Busy()) return false;
    // Read it first: an archive that cannot be opened changes nothing on the screen.
    auto done = std::make_shared<bool>(false);
    ReadArchiveThen(fileName, [this, fileName, innerFolder, shown = std::move(shown), done](bool read) {
        if (!read || Busy()) return;
        NoteArchiveByContent(fileName);  // a name without an archive extension: paths into it work all the same
        browsing_ = false;  // the tree is rooted at the archive, as Select Zip does
        host_.ShowArchive(fileName);
        Refresh();
        const TOVPlace asked = TOVPlace::InArchive(fileName, innerFolder);
        if (!host_.FlatView() && !asked.AtArchiveRoot()) ShowArchiveFolder(asked);
        *done = true;
        if (shown) shown();
    });
    return *done;
}

void TOVNavigation::BrowseFolder(const std::string& folder) {
    if (Busy()) return;
    {
        // The places' own first selection shows nothing: the folder asked for comes next.
        const TGuard guard(refreshing_);
        browsing_ = true;
        tree_.SetRootPIDL(ovpdDrives);
        tree_.SetRootUsePIDL(true);
        tree_.setEnabled(true);
    }
    host_.AttachPreview();
    GoTo(TOVPlace::FromPath(ov::IncludeTrailingPathDelimiter(folder)));
}

void TOVNavigation::GoTo(const TOVPlace& where) {
    // An archive is read before the tree opens its node: one that cannot be read says why, once,
    // and nothing changes.
    if (where.IsInArchive() && where.Archive() != host_.ShownArchive()) {
        ReadArchiveThen(where.Archive(), [this, where](bool read) {
            if (read) GoToRead(where);
            else pendingSelection_.clear();
        });
        return;
    }
    GoToRead(where);
}

void TOVNavigation::GoToRead(const TOVPlace& where) {
    const int asked = locationsAsked_;
    tree_.SetFolder(where.Path());
    // A location the tree has no node for (a hidden folder, an archive known only by its
    // content) is shown all the same; one the tree asked for is not asked for twice.
    if (locationsAsked_ == asked && where != shown_) ShowLocation(where);
    if (!pendingSelection_.empty()) SelectEntryNamed(std::exchange(pendingSelection_, {}));
}

void TOVNavigation::OpenCommandLine(const std::string& path) {
    std::string archive, inner;
    const QFileInfo info(QString::fromStdString(path));
    if (info.isDir()) {
        BrowseFolder(path);
    } else if (SplitArchivePath(path, true, archive, inner)) {
        if (inner.empty() || inner.back() == '/') {
            OpenArchive(archive, inner, {});
        } else {
            // An entry: its folder is shown with the entry selected, and the preview follows.
            OpenArchive(archive, inner.substr(0, inner.rfind('/') + 1), [this, path] {
                TOvantaMView& view = grid_;
                for (int i = 0; i < view.EntryCount(); ++i)
                    if (view.EntryFileName(i) == path) view.SetSelectedIndex(i);
            });
        }
    } else if (!info.exists()) {
        host_.Say("\"" + path + "\" does not exist.");
    } else if (const TFileType kind = DetectFileFormat(path, 2); kind != 0 && kind != ftZIP) {
        host_.ShowPicture(path);
    } else {
        OpenArchive(path, {}, {});  // an archive whatever its name, or a message that says what it is not
    }
}

void TOVNavigation::SelectArchive() {
    if (Busy()) return;
    std::string fileName;
    if (host_.ChooseArchive(fileName)) OpenArchive(fileName, {}, {});
}

// A folder of the archive shown: the tree goes there, and the grid shows it unless it already does.
void TOVNavigation::ShowArchiveFolder(const TOVPlace& where) {
    tree_.SetFolder(where.Path());
    // Where the tree went (a folder it has no node for leaves it where it was).
    const TOVPlace now = TOVPlace::FromPath(ov::IncludeTrailingPathDelimiter(tree_.Folder()));
    if (now != shown_) Fill(now);
}

// F5: the archive (or folder) read again, the user left where they were: the same folder inside
// the archive, the same entry selected.
void TOVNavigation::Reload() {
    if (host_.ShownArchive().empty() && !browsing_) return;
    if (browsing_ || Busy()) {
        Refresh();  // a folder on disk keeps its place and selection by itself
        return;
    }
    const std::string archive = host_.ShownArchive();
    const TOVPlace here = !host_.FlatView() ? shown_ : TOVPlace();
    const int selected = grid_.SelectedIndex();
    const std::string kept = selected >= 0 ? grid_.EntryFileName(selected) : std::string();
    Refresh();
    if (here.IsInArchive() && here.Archive() == archive && !here.AtArchiveRoot()) ShowArchiveFolder(here);
    if (!kept.empty()) SelectEntryNamed(kept);
}

void TOVNavigation::Refresh() {
    if (Busy()) return;
    const IHourglassHandler hourglass = HourglassHandler();
    // The tree reports the folder it selects while it is rebuilt: the guard keeps that from
    // filling the view a second time.
    const TGuard guard(refreshing_);
    const std::string archive = host_.ShownArchive();
    // A refresh is the user's command: the thumbnails and the preview may ask for a declined
    // password again.
    TOVPasswordBroker::Instance().Reopened(archive);
    try {
        if (browsing_ && (!host_.FlatView() || archive.empty())) {
            // Browsing the machine's folders: the tree and the location shown are read again,
            // the selected entry selected again.
            const TOVPlace here = shown_;
            const int selected = grid_.SelectedIndex();
            if (selected >= 0) pendingSelection_ = grid_.EntryFileName(selected);
            tree_.RefreshTree();
            shown_ = {};
            Fill(here);
            return;
        }
        // Anything else shows one archive, with the tree rooted at it (or empty in the flat view).
        browsing_ = false;
        if (tree_.RootPIDL() != ovpdNone) tree_.SetRootPIDL(ovpdNone);
        if (host_.FlatView()) {
            tree_.SetRootUsePIDL(true);  // with no special root: an empty tree
            tree_.setEnabled(false);
            Fill(TOVPlace::AllOf(archive), true);
        } else {
            tree_.SetRootPath(archive);
            tree_.SetRootUsePIDL(false);
            tree_.setEnabled(true);
            Fill(TOVPlace::InArchive(archive, {}), true);
        }
    } catch (const std::exception& error) {
        host_.Say(error.what());
    }
}

void TOVNavigation::Fill(const TOVPlace& where, bool archiveOpened) {
    const IHourglassHandler hourglass = HourglassHandler();
    grid_.Clear();
    shown_ = where;
    const bool onDemand = host_.LoadOnDemand();
    // A fill that loads every picture holds the commands until it ends, however it ends.
    struct TEnd {
        TOVNavigation& navigation;
        bool active;
        ~TEnd() {
            if (!active) return;
            navigation.filling_ = false;
            navigation.host_.FillWaits(false);
        }
    } end{*this, !onDemand};
    if (!onDemand) {
        filling_ = true;
        host_.FillWaits(true);
    }
    const std::string select = std::exchange(pendingSelection_, {});
    if (browsing_ && where.IsOnDisk()) {
        // A folder on disk: listed on a worker, in batches sorted as they come.
        selectWhenListed_ = select;
        followFirst_ = true;
        autoSelected_.clear();
        grid_.FillFromFolder(where.Path(), false, ovdtNone, ovdtNone, ovdtFilename);
        FollowFolder(where.Path());
        host_.ShowTitleOf(where.Path());
    } else if (where.IsInArchive()) {
        // Anywhere else, a location that leads into no archive leaves the view empty. The fill
        // takes the archive and its folder ("/" the root; none the flat listing).
        try {
            grid_.FillFromArchive(where.Archive(), where.IsFlat() ? std::string() : "/" + where.Inner(),
                                           ovfAllFiles, std::string(), onDemand, ovdtNone, ovdtNone, ovdtFilename, true);
        } catch (const std::exception& error) {
            host_.Say(error.what());
        }
        host_.SortAgain();
        // The entry asked for, else the first in the order shown (not the first stored), in sight.
        if (select.empty() || !SelectEntryNamed(select)) {
            TOvantaMView& view = grid_;
            if (view.EntryCount() > 0) {
                if (view.SelectedIndex() != 0) view.SetSelectedIndex(0);
                view.ScrollToEntry(0);
            }
        }
    }
    grid_.AskForScreenNow();
    ov::TraceStart("grid filled");
    goUp_.setEnabled(CanGoUp(where, archiveOpened));
    // The keys go to the entries just shown (not to the box or button that started the fill),
    // unless the user is moving through the tree with them.
    if (!tree_.isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != &tree_)
        grid_.setFocus(Qt::OtherFocusReason);
}

void TOVNavigation::FollowFolder(const std::string& folder) {
    if (!shownFolderMonitor_) {
        shownFolderMonitor_ = std::make_unique<TOVFolderMonitor>([this](const std::set<std::string>&) { ShownFolderChanged(); },
                                                                 nullptr);
        shownFolderMonitor_->FilesToo = true;
    }
    const std::string watched = ov::ExcludeTrailingPathDelimiter(folder);
    if (watched == followedFolder_) return;
    if (!followedFolder_.empty()) shownFolderMonitor_->Unwatch(followedFolder_);
    followedFolder_ = shownFolderMonitor_->Watch(watched) ? watched : std::string();
}

// The folder shown changed on disk: listed again, the selected entry kept (the thumbnails already
// made come from the stores). Put off while a fill or an extraction runs.
void TOVNavigation::ShownFolderChanged() {
    if (!browsing_ || followedFolder_.empty() || !shown_.IsOnDisk() ||
        ov::ExcludeTrailingPathDelimiter(shown_.Path()) != followedFolder_)
        return;
    if (Busy() || grid_.FolderListingRunning()) {
        QTimer::singleShot(500, window_.data(), [this] { ShownFolderChanged(); });
        return;
    }
    const int selected = grid_.SelectedIndex();
    if (selected >= 0) pendingSelection_ = grid_.EntryFileName(selected);
    const TOVPlace here = shown_;
    shown_ = {};
    Fill(here);
}

bool TOVNavigation::CanGoUp(const TOVPlace& where, bool archiveOpened) const {
    // Browsing the machine's folders, up leads out of an archive too, up to the file system's root.
    if (browsing_) return !where.Up().Empty();
    if (where.Empty()) return false;
    // An archive as opened (its root or flat listing): off for the zip kinds (zip, zipx, 7z, rar),
    // whose root is as far as the tree goes; a folder reached by its path, the root included: on.
    if (archiveOpened) return FileTypeOfName(where.Archive()) != ftZIP;
    return true;
}

void TOVNavigation::FolderBatchArrived() {
    TOvantaMView& view = grid_;
    // Until the user chooses an entry, the first one in the order shown stays selected while the
    // entries come in; an entry the user chose stays selected wherever the order puts it.
    const int selected = view.SelectedIndex();
    if (followFirst_ && !autoSelected_.empty() && (selected < 0 || view.EntryFileName(selected) != autoSelected_))
        followFirst_ = false;
    host_.SortAgain();
    if (!selectWhenListed_.empty() && SelectEntryNamed(selectWhenListed_)) {
        selectWhenListed_.clear();
        followFirst_ = false;
    } else if (followFirst_ && view.EntryCount() > 0) {
        if (view.SelectedIndex() != 0) view.SetSelectedIndex(0);
        autoSelected_ = view.EntryFileName(0);
    }
    view.AskForScreenNow();
}

void TOVNavigation::FolderListed(const std::string& error) {
    selectWhenListed_.clear();
    if (!error.empty()) host_.Say(error);
}

void TOVNavigation::TreeFolderChanged(const std::string& folder) {
    if (refreshing_ || filling_) return;
    const TOVPlace where = TOVPlace::FromPath(folder.empty() ? folder : ov::IncludeTrailingPathDelimiter(folder));
    if (where == shown_) return;  // already shown (the tree reports what was just filled)
    ShowLocation(where);
}

void TOVNavigation::ShowLocation(const TOVPlace& where) {
    ++locationsAsked_;
    // Browsing the machine's folders: an archive chosen in the tree is the one the commands act
    // on, opened as Select Zip opens one.
    if (where.IsInArchive() && where.Archive() != host_.ShownArchive()) {
        ReadArchiveThen(where.Archive(), [this, where](bool read) {
            if (read) return ShowReadLocation(where);
            // It cannot be opened (it said why): the tree goes back to what the grid shows.
            if (!shown_.Empty()) tree_.SetFolder(shown_.Path());
        });
        return;
    }
    ShowReadLocation(where);
}

void TOVNavigation::ShowReadLocation(const TOVPlace& where) {
    if (where.Archive() != host_.ShownArchive()) host_.ShowArchive(where.Archive());
    // Flat View chosen: an archive entered from the folders lists every file at once (a folder on
    // disk itself is shown as it is).
    if (where.IsInArchive() && host_.FlatView()) {
        Fill(TOVPlace::AllOf(where.Archive()));
        return;
    }
    Fill(where);
}

void TOVNavigation::GoUp() {
    if (Busy()) return;
    // Up from what the grid shows, the place just left selected there (from an archive's root:
    // the archive, in the folder that holds it).
    const TOVPlace up = shown_.Up();
    if (up.Empty()) return;
    const std::string cameFrom = ov::ExcludeTrailingPathDelimiter(shown_.Path());
    // Browsing, or out of an archive inside another into the one that holds it.
    if (browsing_ || (up.IsInArchive() && up.Archive() != shown_.Archive())) {
        pendingSelection_ = cameFrom;
        GoTo(up);
        return;
    }
    // At the root of a zip, zipx, 7z or rar nothing happens; up from another archive's root
    // leaves it, and the grid shows nothing.
    if ((shown_.AtArchiveRoot() || shown_.IsFlat()) && FileTypeOfName(shown_.Archive()) == ftZIP) return;
    tree_.SetFolder(up.Path());
    if (up != shown_) Fill(up);
    SelectEntryNamed(cameFrom);  // the folder just left, where the user was
}

void TOVNavigation::EntryActivated() {
    if (Busy()) return;
    const int index = grid_.SelectedIndex();
    if (index < 0) return;
    if (grid_.EntryKind(index) == 2 && browsing_) {
        GoTo(shown_.Child(EntryName(index)));
        return;
    }
    if (grid_.EntryOnDisk(index)) {
        OpenFileOnDisk(grid_.EntryFileName(index));
        return;
    }
    // A picture that failed for want of the password: the password is asked for again.
    if (grid_.EntryLocked(index)) {
        grid_.AskPasswordAgain(index);
        return;
    }
    if (grid_.EntryKind(index) == 2) {
        const TOVPlace child = shown_.Child(EntryName(index));
        // An archive inside this one is read first, then shown at its root.
        if (child.Archive() != shown_.Archive()) GoTo(child);
        else ShowArchiveFolder(child);
        return;
    }
    host_.OpenEntry(index);
}

void TOVNavigation::OpenFileOnDisk(const std::string& path) {
    const TOVPlace inside = TOVPlace::FromPath(ov::IncludeTrailingPathDelimiter(path));
    const bool byName = inside.AtArchiveRoot() && inside.Archive() == path;
    if (byName || DetectFileFormat(path, 2) == ftZIP) {
        if (!byName) NoteArchiveByContent(path);  // paths into it split at its name from now on
        GoTo(TOVPlace::InArchive(path, {}));
        return;
    }
    host_.OpenWithDesktop(path);  // the file itself: nothing to extract first
}

// An entry's own name (a folder's without its "/").
std::string TOVNavigation::EntryName(int index) const {
    return ov::ExtractFileName(ov::ExcludeTrailingPathDelimiter(grid_.EntryFileName(index)));
}

bool TOVNavigation::SelectEntryNamed(const std::string& path, bool scrollToIt) {
    const std::string wanted = ov::ExcludeTrailingPathDelimiter(path);
    TOvantaMView& view = grid_;
    for (int i = 0; i < view.EntryCount(); ++i) {
        if (ov::ExcludeTrailingPathDelimiter(view.EntryFileName(i)) != wanted) continue;
        if (view.SelectedIndex() != i) view.SetSelectedIndex(i);
        if (scrollToIt) view.ScrollToEntry(i);
        return true;
    }
    return false;
}

