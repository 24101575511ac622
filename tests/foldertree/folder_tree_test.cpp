// The folder tree: archive folders (folder items present and absent, letter case, odd stored
// paths), Folder round trips and paths outside the root, OnFolderChange counts, folders on disk
// in natural order, refresh keeping what was open, monitoring, and the mount table.
#include "foldertree/folder_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <filesystem>

#include "archive/archive_catalog.h"
#include "foldertree/linux_places.h"
#include "mview/ovanta_mview.h"
#include "support/archive_loading.h"
#include <QScrollBar>

#include "support/test_support.h"
#include "support/zip_builder.h"
#include "shell/browsing.h"

namespace {

class FolderTree : public ::testing::Test {
protected:
    // Runs once for all tests of the suite, before the first one.
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    // Every test gets a fresh 300×500 tree whose folder-change events are appended to changes, and
    // archive state is reset through ForgetArchives first.
    void SetUp() override {
        testsupport::ForgetArchives();
        tree = std::make_unique<TOVFolderTree>();
        tree->resize(300, 500);
        tree->OnFolderChange = [this](TOVFolderTree&, const std::string& folder) { changes.push_back(folder); };
    }
    // Turns the tree into a path-rooted tree: the special root is set to none, the path is set,
    // and then path use is switched on.
    void Root(const std::string& path) {
        tree->SetRootPIDL(ovpdNone);
        tree->SetRootPath(path);
        tree->SetRootUsePIDL(false);
    }
    // Fills the node before reading its children, so unlisted nodes report their real subfolders.
    // The const_cast is there because FillNode takes a mutable node.
    std::vector<std::string> Captions(const TOVFolderNode* node) {
        tree->FillNode(const_cast<TOVFolderNode*>(node));
        std::vector<std::string> captions;
        for (const auto& child : node->Children) captions.push_back(child->Caption.toStdString());
        return captions;
    }
    void MakeDirs(std::initializer_list<const char*> paths) {
        for (const char* p : paths) std::filesystem::create_directories(dir / p);
    }
    // Spins the Qt event loop in 5 ms slices until the time has passed, so timers such as the
    // monitor's debounce get to fire.
    static void Wait(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    testsupport::TempDir dir;
    std::unique_ptr<TOVFolderTree> tree;
    std::vector<std::string> changes;
};

TEST_F(FolderTree, ArchiveFoldersWithAndWithoutFolderItemsAndLetterCase) {
    MakeDirs({"src/a/b", "src/A/c", "src/x/y"});
    testsupport::WriteFile(dir / "src/x/y/z.txt", "z");
    testsupport::WriteFile(dir / "src/a/b/f.txt", "f");
    // items.zip stores entries for its folders. The -D flag of zip leaves those entries out of
    // implied.zip, so there the folders exist only as parts of file paths.
    ASSERT_EQ(testsupport::Run("zip -q -r ../items.zip a A && zip -q -r -D ../implied.zip x a", dir / "src"), 0);

    Root(dir / "items.zip");
    const TOVFolderNode* root = tree->RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Kind, nkArchiveFile);
    // a and A are two folders, as the view's listing treats them; equal under the collator,
    // byte order puts A first.
    EXPECT_EQ(Captions(root), (std::vector<std::string>{"A", "a"}));
    // Each of the two differently cased folders keeps its own subfolder: c under A and b under a.
    EXPECT_EQ(Captions(root->Children[0].get()), std::vector<std::string>{"c"});
    EXPECT_EQ(Captions(root->Children[1].get()), std::vector<std::string>{"b"});

    // Folders that exist only on deeper item paths are nodes too.
    Root(dir / "implied.zip");
    root = tree->RootNode();
    EXPECT_EQ(Captions(root), (std::vector<std::string>{"a", "x"}));
    EXPECT_EQ(Captions(root->Children[1].get()), std::vector<std::string>{"y"});
    // y holds only the file z.txt, and files make no nodes.
    EXPECT_TRUE(Captions(root->Children[1]->Children[0].get()).empty());
}

TEST_F(FolderTree, OddStoredPathsMakeNoOddNodes) {
    testsupport::ZipBuilder zip;
    // Every odd name is stored as written, so the tree has to cope with ".", leading "./",
    // absolute paths, doubled slashes and "..".
    for (const char* name : {".", "./dot/a.txt", "/abs/b.txt", "a//b/c.txt", "../up/d.txt", "ok/e.txt"}) zip.AddStored(name, "x");
    zip.Save(dir / "odd.zip");
    Root(dir / "odd.zip");
    // Walks the tree depth-first with an explicit stack, filling each node before its children are
    // pushed.
    std::vector<const TOVFolderNode*> stack{tree->RootNode()};
    int nodes = 0;
    while (!stack.empty()) {
        const TOVFolderNode* node = stack.back();
        stack.pop_back();
        for (const auto& child : node->Children) {
            ++nodes;
            EXPECT_FALSE(child->Caption.isEmpty());
            EXPECT_NE(child->Caption, ".");
            EXPECT_NE(child->Caption, "..");
        }
        Captions(node);
        for (const auto& child : node->Children) stack.push_back(child.get());
    }
    EXPECT_GE(nodes, 1);
    const auto top = Captions(tree->RootNode());
    EXPECT_NE(std::find(top.begin(), top.end(), "ok"), top.end());
}

TEST_F(FolderTree, FolderRoundTripsAndPathsThatLeadNowhere) {
    MakeDirs({"src/Photos/2019/May", "src/Photos/2020", "src/photos/2019"});
    ASSERT_EQ(testsupport::Run("zip -q -r ../p.zip Photos photos", dir / "src"), 0);
    const std::string archive = dir / "p.zip";
    tree->show();
    Root(archive);
    // The archive's own node is reported without a trailing slash. Folders inside it are reported
    // with one, whether or not the request had one.
    EXPECT_EQ(tree->Folder(), archive);  // the archive file's node: no trailing slash
    for (const std::string& path : {archive + "/Photos/2019", archive + "/Photos/2019/"}) {
        tree->SetFolder(path);
        EXPECT_EQ(tree->Folder(), archive + "/Photos/2019/") << path;
    }
    tree->SetFolder(archive + "/photos/2019/");  // the exact case wins
    EXPECT_EQ(tree->Folder(), archive + "/photos/2019/");
    tree->SetFolder(archive + "/Photos/2019/MAY");  // no exact match: another case finds it
    EXPECT_EQ(tree->Folder(), archive + "/Photos/2019/May/");
    // Nowhere below the root: the selection stays.
    for (const std::string& path : {archive + "/Photos/1999/", std::string("/etc"), dir / "elsewhere.zip/Photos"}) {
        tree->SetFolder(path);
        EXPECT_EQ(tree->Folder(), archive + "/Photos/2019/May/") << path;
    }
}

// OnFolderChange is not raised while the tree is hidden. After show and one pass of the event loop
// it fires once for the root.
TEST_F(FolderTree, FolderChangeFiresOncePerChangeAndNotBeforeTheTreeIsShown) {
    MakeDirs({"root/a", "root/b"});
    Root(dir / "root");
    EXPECT_TRUE(changes.empty());  // not shown yet
    tree->show();
    QApplication::processEvents();
    EXPECT_EQ(changes, std::vector<std::string>{dir / "root"});
    tree->SetFolder(dir / "root/b");
    tree->SetFolder(dir / "root/b/");  // the same folder again: no event
    EXPECT_EQ(changes, (std::vector<std::string>{dir / "root", dir / "root/b"}));
    // An empty tree reports nothing and selects nothing.
    tree->SetRootUsePIDL(true);
    // With the special root in use and set to none there is no root node, so SetFolder selects
    // nothing and raises no event.
    tree->SetRootPIDL(ovpdNone);
    EXPECT_EQ(tree->RootNode(), nullptr);
    tree->SetFolder(dir / "root/a");
    EXPECT_EQ(tree->Folder(), "");
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(FolderTree, FoldersOnDiskInNaturalOrderWithHiddenAndArchives) {
    MakeDirs({"d/img10", "d/Img1", "d/img2", "d/.hidden", "d/fake.zip/inside"});
    ASSERT_EQ(testsupport::Run("zip -q -r real.zip img2", dir / "d"), 0);
    Root(dir / "d");
    // Natural order ignores case and compares digit runs by value, which puts fake.zip, Img1, img2
    // and img10 in that order. Hidden folders and archive files are left out until the view flags
    // below are set.
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{"fake.zip", "Img1", "img2", "img10"}));
    // The view flags change only after RefreshTree lists the folders again.
    tree->ViewTypes |= ovvtHiddenFolders | ovvtZipFiles;
    tree->RefreshTree();
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{".hidden", "fake.zip", "Img1", "img2", "img10", "real.zip"}));
    // A directory named like an archive is a directory; the archive file opens as folders.
    for (const auto& child : tree->RootNode()->Children) {
        if (child->Caption == "fake.zip") {
            EXPECT_EQ(child->Kind, nkDirectory);
            EXPECT_EQ(Captions(child.get()), std::vector<std::string>{"inside"});
        }
        if (child->Caption == "real.zip") {
            EXPECT_EQ(child->Kind, nkArchiveFile);
            EXPECT_EQ(Captions(child.get()), std::vector<std::string>{"img2"});
        }
    }
}

TEST_F(FolderTree, RefreshKeepsOpenFoldersAndTheSelection) {
    MakeDirs({"r/a/b/c", "r/z"});
    tree->show();
    Root(dir / "r");
    tree->SetFolder(dir / "r/a/b");
    // Selecting a deep folder expands its ancestors.
    EXPECT_TRUE(tree->isExpanded(tree->IndexOf(tree->FindNodeByPath(dir / "r/a", false))));
    MakeDirs({"r/new"});
    std::filesystem::remove(dir / "r/z");
    tree->RefreshTree();
    // The refresh picks up the new folder, drops the removed one, and keeps both the selection and
    // the expanded state.
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{"a", "new"}));
    EXPECT_EQ(tree->Folder(), dir / "r/a/b");
    EXPECT_TRUE(tree->isExpanded(tree->IndexOf(tree->FindNodeByPath(dir / "r/a", false))));
}

TEST_F(FolderTree, ExpandingAgainListsAgainAndTheDesktopRootHoldsThePlaces) {
    MakeDirs({"e/a/inner", "e/b"});
    tree->show();
    Root(dir / "e");
    tree->SetFolder(dir / "e/a/inner");
    MakeDirs({"e/c"});
    const QModelIndex root = tree->IndexOf(tree->RootNode());
    tree->collapse(root);
    // With UpdateOnExpand on, expanding lists the folder again, so c shows up, and the already
    // open a stays expanded.
    tree->ExpandNode(tree->RootNode());  // listed again: c appears, a stays open
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(tree->isExpanded(tree->IndexOf(tree->FindNodeByPath(dir / "e/a", false))));
    tree->UpdateOnExpand = false;
    MakeDirs({"e/d"});
    tree->collapse(root);
    tree->ExpandNode(tree->RootNode());
    // With UpdateOnExpand off, expanding reuses the earlier listing, so d is missing and the count
    // stays at 3.
    EXPECT_EQ(Captions(tree->RootNode()).size(), 3u);

    tree->SetRootPIDL(ovpdDesktop);
    tree->SetRootUsePIDL(true);
    const std::vector<std::string> places = Captions(tree->RootNode());
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(places.front(), "Home");
    EXPECT_EQ(places[1], "Computer");
    EXPECT_EQ(places.back(), "Trash");
    EXPECT_EQ(tree->Folder(), "");  // the Desktop itself has no path
    tree->SetFolder("/tmp");  // below File System, inside Computer
    EXPECT_EQ(tree->Folder(), "/tmp");
}

TEST_F(FolderTree, MonitoringFollowsFoldersNotFiles) {
    MakeDirs({"m/keep/inner"});
    tree->show();
    Root(dir / "m");
    tree->SetAutoRefresh(true);
    tree->SetFolder(dir / "m/keep/inner");  // the expanded part is watched
    // Set after the watches exist. The Wait lets the debounce timer run, and Flush then applies
    // any refresh that is still pending.
    tree->Monitor()->DebounceMs = 20;
    MakeDirs({"m/added"});
    Wait(100);
    tree->Monitor()->Flush();
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{"added", "keep"}));
    std::filesystem::remove(dir / "m/added");
    Wait(100);
    tree->Monitor()->Flush();
    EXPECT_EQ(Captions(tree->RootNode()), std::vector<std::string>{"keep"});
    EXPECT_EQ(tree->Folder(), dir / "m/keep/inner");  // the selection survived the refreshes
    // A burst of 10,000 files makes no refresh at all: only folders change the tree.
    const int before = tree->MonitorRefreshes();
    for (int i = 0; i < 10000; ++i) testsupport::WriteFile(dir / ("m/keep/f" + std::to_string(i)), "");
    Wait(150);
    tree->Monitor()->Flush();
    EXPECT_EQ(tree->MonitorRefreshes(), before);
    // Collapsing stops the watches below; the node's own stays.
    tree->collapse(tree->IndexOf(tree->FindNodeByPath(dir / "m/keep", false)));
    EXPECT_TRUE(tree->Monitor()->Watching(dir / "m/keep"));
    EXPECT_FALSE(tree->Monitor()->Watching(dir / "m/keep/inner"));
}

TEST_F(FolderTree, RenamingRefusesOddNamesAndNeverReplaces) {
    MakeDirs({"n/old/deep", "n/taken", "n/zip.zip"});
    testsupport::WriteFile(dir / "n/file.txt", "keep me");
    tree->show();
    Root(dir / "n");
    // Renaming is refused unless ReadOnly is false.
    tree->ReadOnly = false;
    TOVFolderNode* old = tree->FindNodeByPath(dir / "n/old", true);
    ASSERT_NE(old, nullptr);
    std::string why;
    // The refused names are an empty name, ".", "..", a name with a slash, an existing folder and
    // an existing file. Each refusal leaves the folder in place and puts the reason in why.
    for (const char* bad : {"", ".", "..", "a/b", "taken", "file.txt"}) {
        EXPECT_FALSE(tree->RenameFolder(old, bad, &why)) << bad;
        EXPECT_TRUE(std::filesystem::is_directory(dir / "n/old")) << bad;
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "n/file.txt"), "keep me");  // never replaced
    tree->SetFolder(dir / "n/old/deep");
    old = tree->FindNodeByPath(dir / "n/old", false);
    // Renaming a folder above the selection moves the selection's path along with it.
    ASSERT_TRUE(tree->RenameFolder(old, "new", &why)) << why;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "n/new/deep"));
    EXPECT_EQ(tree->Folder(), dir / "n/new/deep");  // the nodes below follow
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{"new", "taken", "zip.zip"}));
    // Nothing is renamed in a read-only tree, nor the root, nor a folder inside an archive.
    tree->ReadOnly = true;
    EXPECT_FALSE(tree->RenameFolder(tree->FindNodeByPath(dir / "n/taken", false), "other"));
    tree->ReadOnly = false;
    EXPECT_FALSE(tree->RenameFolder(tree->RootNode(), "root2"));
}

TEST_F(FolderTree, DeletingForGoodAlwaysAsksAndDropsNeverGoIntoThemselves) {
    MakeDirs({"x/a/b", "x/c", "x/gone"});
    testsupport::WriteFile(dir / "x/c/f.txt", "f");
    Root(dir / "x");
    tree->ReadOnly = false;
    int asked = 0;
    bool answer = false;
    // OnConfirm is called for every delete for good, and its answer decides whether the folder is
    // removed.
    tree->OnConfirm = [&](const QString&) {
        ++asked;
        return answer;
    };
    TOVFolderNode* gone = tree->FindNodeByPath(dir / "x/gone", false);
    EXPECT_FALSE(tree->DeleteFolder(gone, true));  // declined
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "x/gone"));
    answer = true;
    EXPECT_TRUE(tree->DeleteFolder(tree->FindNodeByPath(dir / "x/gone", false), true));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x/gone"));

    TOVFolderNode* a = tree->FindNodeByPath(dir / "x/a", true);
    TOVFolderNode* b = tree->FindNodeByPath(dir / "x/a/b", true);
    const std::string folderA = dir / "x/a";
    // A folder cannot be dropped onto itself or below itself, even when the path has a trailing
    // slash. An empty list is refused too.
    EXPECT_FALSE(tree->CanDrop(a, {folderA}));         // into itself
    EXPECT_FALSE(tree->CanDrop(b, {folderA + "/"}));   // below itself
    EXPECT_FALSE(tree->CanDrop(tree->RootNode(), {}));
    EXPECT_TRUE(tree->CanDrop(b, {dir / "x/c/f.txt"}));
    // Copies keep both: a name taken becomes "name (2)".
    EXPECT_TRUE(tree->DropFiles(tree->FindNodeByPath(dir / "x/a", false), {dir / "x/c"}, false));
    EXPECT_TRUE(tree->DropFiles(tree->FindNodeByPath(dir / "x/a", false), {dir / "x/c"}, false));
    EXPECT_EQ(testsupport::ReadFile(dir / "x/a/c/f.txt"), "f");
    EXPECT_EQ(testsupport::ReadFile(dir / "x/a/c (2)/f.txt"), "f");
    EXPECT_TRUE(std::filesystem::exists(dir / "x/c/f.txt"));

    // Through the clipboard: a copy pastes a copy, a cut pastes a move (and is marked for file managers).
    tree->CopyFolderToClipboard(tree->FindNodeByPath(dir / "x/c", false), true);
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("application/x-kde-cutselection"), "1");
    EXPECT_TRUE(tree->PasteFromClipboard(tree->FindNodeByPath(dir / "x/a/b", false)));
    EXPECT_EQ(testsupport::ReadFile(dir / "x/a/b/c/f.txt"), "f");
    EXPECT_FALSE(std::filesystem::exists(dir / "x/c"));
    tree->CopyFolderToClipboard(tree->FindNodeByPath(dir / "x/a", false), false);
    // Pasting the copied a into its own child b is refused.
    EXPECT_FALSE(tree->PasteFromClipboard(tree->FindNodeByPath(dir / "x/a/b", false)));  // into itself

    // Nothing goes into an archive's folders or the list of places.
    MakeDirs({"src/in"});
    ASSERT_EQ(testsupport::Run("zip -q -r ../arc.zip in", dir / "src"), 0);
    Root(dir / "arc.zip");
    // Drops are refused both onto an archive's root and onto the drives root.
    EXPECT_FALSE(tree->CanDrop(tree->RootNode(), {dir / "x/a"}));
    tree->SetRootUsePIDL(true);
    tree->SetRootPIDL(ovpdDrives);
    EXPECT_FALSE(tree->CanDrop(tree->RootNode(), {dir / "x/a"}));
}

TEST_F(FolderTree, MenuVerbsActOnTheirNodeAndCheckBoxesReport) {
    MakeDirs({"v/one/sub", "v/two"});
    tree->show();
    Root(dir / "v");
    TOVFolderNode* one = tree->FindNodeByPath(dir / "v/one", false);
    // The menu is built for one. Its Open action must still expand one after the selection has
    // moved to two.
    std::unique_ptr<QMenu> menu = tree->MakeContextMenu(one);
    tree->SetFolder(dir / "v/two");  // the selection moves on while the menu is open
    for (QAction* action : menu->actions())
        if (action->text() == "Open") action->trigger();
    EXPECT_TRUE(tree->isExpanded(tree->IndexOf(tree->FindNodeByPath(dir / "v/one", false))));
    EXPECT_FALSE(tree->isExpanded(tree->IndexOf(tree->FindNodeByPath(dir / "v/two", false))));

    std::vector<std::pair<std::string, bool>> checks;
    // The handler records the node's path and new state on each change.
    tree->OnCheckBoxChanged = [&](TOVFolderTree& t, TOVFolderNode* node, bool on) { checks.push_back({t.NodePath(node), on}); };
    tree->SetCheckBoxes(true);
    const QModelIndex two = tree->IndexOf(tree->FindNodeByPath(dir / "v/two", false));
    tree->model()->setData(two, Qt::Checked, Qt::CheckStateRole);
    // Setting the same state again raises no second event.
    tree->model()->setData(two, Qt::Checked, Qt::CheckStateRole);  // no change, no event
    EXPECT_EQ(checks, (std::vector<std::pair<std::string, bool>>{{dir / "v/two", true}}));

    // F5 refreshes when the shortcuts are on.
    tree->EnableKeyboardShortcuts = true;
    MakeDirs({"v/three"});
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(tree.get(), &f5);
    EXPECT_EQ(Captions(tree->RootNode()), (std::vector<std::string>{"one", "three", "two"}));
}

TEST_F(FolderTree, SpecialNamesDefaultFoldersAndTheAttachedView) {
    tree->show();
    tree->SetRootPIDL(ovpdDesktop);
    tree->SetRootUsePIDL(true);
    tree->FillNode(tree->RootNode());
    // The special folder name selects the Computer node, which has no path, so Folder() returns
    // "".
    tree->SetFolder(kDrivesFolderName);
    EXPECT_EQ(tree->FolderName(tree->NodeAt(tree->currentIndex())), kDrivesFolderName);
    EXPECT_EQ(tree->Folder(), "");  // the Computer has no path
    // This name is matched without regard to case and selects the Desktop root.
    tree->SetFolder("ovf_desktop_folder");  // any letter case
    EXPECT_EQ(tree->NodeAt(tree->currentIndex()), tree->RootNode());
    tree->SetDefaultFolder(ovdfRootDir);
    EXPECT_EQ(tree->Folder(), "/");

    // The attached view lists the archive folder selected in the tree.
    MakeDirs({"src/in/deeper"});
    testsupport::WriteFile(dir / "src/in/a.txt", "a");
    testsupport::WriteFile(dir / "src/in/b.txt", "b");
    ASSERT_EQ(testsupport::Run("zip -q -r ../att.zip in", dir / "src"), 0);
    TOvantaMView view;
    // Its return value is not used; the call is made only for its effect on view.
    TOVBrowsing::Of(view);
    tree->SetAttachedMView(&view);
    Root(dir / "att.zip");
    tree->SetFolder(dir / "att.zip/in");
    // The listing of the selected archive folder holds one subfolder and two files.
    EXPECT_EQ(view.EntryCount(), 3);  // deeper, a.txt, b.txt
    // The view is a local that is destroyed when the test body ends, while the tree lives on in
    // the fixture, so the link is removed first.
    tree->SetAttachedMView(nullptr);
}

TEST_F(FolderTree, AFailedFillRestoresTheCursorAndDeepBranchesFreeWithoutRecursion) {
    testsupport::WriteFile(dir / "broken.zip", "PK\x03\x04 not really a zip");
    // Opening the file as an archive fails, and the exception reaches the caller of Root.
    EXPECT_ANY_THROW(Root(dir / "broken.zip"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor came back
    // A branch a million nodes deep goes away without a million nested destructors.
    auto top = std::make_unique<TOVFolderNode>();
    TOVFolderNode* at = top.get();
    for (int i = 0; i < 1000000; ++i) {
        at->Children.push_back(std::make_unique<TOVFolderNode>());
        at->Children.back()->Parent = at;
        at = at->Children.back().get();
    }
    top.reset();
    // Reaching this line shows that freeing the chain finished.
    SUCCEED();
}

TEST(LinuxPlaces, TheMountTableDecidesTheVolumes) {
    // The lines follow the /proc/self/mountinfo layout: the mount point is the fifth field, "\040"
    // is an octal escape, and the file system type follows the " - " separator. The last line has
    // no valid layout.
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/ann/USB\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
        "41 22 8:33 / /run/media/ann/Card rw shared:1 - exfat /dev/sdc1 rw\n"
        "42 22 0:50 / /media/ann/net rw - nfs server:/export rw\n"
        "43 22 0:51 / /home/ann/tmpfs rw - tmpfs tmpfs rw\n"
        "44 22 8:49 / /home/ann/disk rw - ext4 /dev/sdd1 rw\n"
        "broken line\n";
    const std::vector<TOVMount> mounts = ParseMountInfo(table);
    // Seven lines give six mounts: the line without a valid layout is skipped.
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[1].MountPoint, "/media/ann/USB STICK");  // octal escapes undone
    std::vector<std::string> volumes;
    // Only the vfat, exfat and the ext4 mount under the home folder count as user volumes. The
    // root mount, the network mount and the tmpfs mount are excluded.
    for (const TOVMount& m : UserVolumes(mounts, "/home/ann")) volumes.push_back(m.MountPoint);
    EXPECT_EQ(volumes, (std::vector<std::string>{"/media/ann/USB STICK", "/run/media/ann/Card", "/home/ann/disk"}));

    // Read from the running system, so the test only checks that Home comes first and that "/" is
    // present.
    const std::vector<TOVPlace> places = ComputerPlaces();
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front().Caption, "Home");
    EXPECT_NE(std::find_if(places.begin(), places.end(), [](const TOVPlace& p) { return p.Path == "/"; }), places.end());
}

TEST(NaturalOrder, NumbersByValueCaseIgnoredBytesLast) {
    std::vector<QString> names{"img10", "Img1", "img2", "IMG2", "a", "B"};
    std::sort(names.begin(), names.end(), NaturalLess);
    // Names that are equal ignoring case are ordered by their bytes, so "IMG2" goes before "img2"
    // because 'I' sorts before 'i'.
    EXPECT_EQ(names, (std::vector<QString>{"a", "B", "Img1", "IMG2", "img2", "img10"}));
}

}  // namespace

TEST_F(FolderTree, ANameWiderThanThePaneScrollsSidewaysInsteadOfBeingCut) {
    MakeDirs({"w/a folder whose name is much wider than the narrow pane of the tree"});
    Root(dir / "w");
    // The pane is narrowed after rooting so the long name cannot fit. The Wait lets the layout run
    // before the scroll bar range is read.
    tree->resize(120, 300);
    tree->show();
    tree->SetFolder(dir / "w/a folder whose name is much wider than the narrow pane of the tree");
    Wait(50);
    EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
}
