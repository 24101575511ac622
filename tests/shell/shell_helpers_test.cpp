// The file operations, clipboard file lists, opening with the associated application and the
// private folder for copies to open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

#include "platform/clipboard_files.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"
#include "platform/message_box.h"
#include "platform/open_copies.h"
#include "platform/shell_execute.h"
#include "platform/shell_file_operations.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Records every message and answers every question with the given answer.
struct TUserStandIn {
    // Installs message hooks that record into this object: the first hook stores each message
    // shown, the second stores each question and returns the fixed answer, and the third is left
    // empty.
    explicit TUserStandIn(bool answer) {
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); },
                             [this, answer](const QString& question) {
                                 asked.push_back(question.toStdString());
                                 return answer;
                             },
                             {}});
    }
    // Clears the hooks, since the lambdas capture this object and would otherwise write into its
    // vectors after it is gone.
    ~TUserStandIn() { ov::SetMessageHooks({}); }
    std::vector<std::string> shown, asked;
};

// A free name gets " (n)" before the extension, starting from 2 and skipping taken numbers:
// "a.txt" and "a (2).txt" both exist, so "a.txt" gets "a (3).txt". A name whose only dot leads it,
// or with no dot at all, gets the suffix at its end. A free name comes back as it is.
TEST(ShellFileOperations, CollisionNames) {
    testsupport::TempDir dir;
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / ".profile", "p");
    WriteFile(dir / "noext", "n");
    WriteFile(dir / "a (2).txt", "a2");
    const struct {
        const char* name;
        const char* free;
    } cases[] = {{"a.txt", "a (3).txt"}, {".profile", ".profile (2)"}, {"noext", "noext (2)"}, {"new.txt", "new.txt"}};
    for (const auto& c : cases) EXPECT_EQ(FreeTargetPath(dir.Path() + "/", c.name), dir / c.free) << c.name;
}

TEST(ShellFileOperations, TouchMarksOnlyTheAccessTime) {
    testsupport::TempDir dir;
    WriteFile(dir / "cache.bin", "c");
    // Both times are set to a fixed value in the past, so a refreshed access time and an unchanged
    // modification time can be told apart.
    const struct utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime((dir / "cache.bin").c_str(), &old), 0);
    TouchFile(dir / "cache.bin");
    TouchFile(dir / "missing.bin");  // ignored
    struct stat info {};
    ASSERT_EQ(::stat((dir / "cache.bin").c_str(), &info), 0);
    // Any access time within the last 60 seconds counts as refreshed, which allows for a slow run.
    EXPECT_GT(info.st_atime, ::time(nullptr) - 60);
    EXPECT_EQ(info.st_mtime, 1000000000);
    EXPECT_FALSE(fs::exists(dir / "missing.bin"));
}

TEST(ShellFileOperations, CopyReplacesAsksOrRenamesAndNeverCopiesAFolderIntoItself) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "src/sub");
    fs::create_directories(dir / "dst");
    WriteFile(dir / "src/f.txt", "new");
    WriteFile(dir / "src/sub/g.txt", "g");
    WriteFile(dir / "dst/f.txt", "old");

    {  // declined: the existing file stays, and a skipped item is no failure
        // Declining the overwrite question keeps the old content, yet the call still returns true;
        // exactly one question is asked, and it names the file.
        TUserStandIn user(false);
        EXPECT_TRUE(ShellCopyFile(nullptr, dir / "src/f.txt", dir / "dst", false, true, false, true));
        EXPECT_EQ(ReadFile(dir / "dst/f.txt"), "old");
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_NE(user.asked[0].find("\"f.txt\" already exists"), std::string::npos);
    }
    {  // without confirmation it is replaced without asking
        TUserStandIn user(false);
        EXPECT_TRUE(ShellCopyFile(nullptr, dir / "src/f.txt", dir / "dst", false, false, false, true));
        EXPECT_EQ(ReadFile(dir / "dst/f.txt"), "new");
        EXPECT_TRUE(user.asked.empty());
    }
    // rename on collision keeps both; a folder is copied whole
    EXPECT_TRUE(ShellCopyFiles(nullptr, {dir / "src/f.txt", dir / "src/sub"}, dir / "dst", false, false, false, true));
    EXPECT_EQ(ReadFile(dir / "dst/f (2).txt"), "new");
    EXPECT_EQ(ReadFile(dir / "dst/sub/g.txt"), "g");
    // a copy into the source's own folder gets a new name even without rename on collision
    EXPECT_TRUE(ShellCopyFile(nullptr, dir / "src/f.txt", dir / "src", false, false, false, false));
    EXPECT_EQ(ReadFile(dir / "src/f (2).txt"), "new");
    // no temporary names are left behind
    EXPECT_EQ(testsupport::ListFiles(dir / "dst"), (std::vector<std::string>{"f (2).txt", "f.txt", "sub/g.txt"}));

    {  // into itself: refused with the reason
        // The answer is yes, so the refusal comes from the check itself; the single message gives
        // the reason, and nothing is created below sub.
        TUserStandIn user(true);
        EXPECT_FALSE(ShellCopyFiles(nullptr, {dir / "src"}, dir / "src/sub", true, false, false, false));
        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_NE(user.shown[0].find("into itself"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "src/sub/src"));
    }
    // empty lists and missing destinations do nothing
    EXPECT_FALSE(ShellCopyFiles(nullptr, {}, dir / "dst", false, false, false, false));
    EXPECT_FALSE(ShellCopyFiles(nullptr, {dir / "src/f.txt"}, "", false, false, false, false));
}

TEST(ShellFileOperations, AMoveThatCannotCompleteKeepsItsSource) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "src/deep");
    // A 3 MiB file is three times the 1 MiB at which the progress callback below stops, so it
    // cannot be copied whole before the cancel.
    WriteFile(dir / "src/deep/a.bin", std::string(3 << 20, 'x'));
    WriteFile(dir / "src/b.txt", "b");
    // Copying is what a move across file systems does; stopped half-way, nothing is lost.
    TOVError error = CopyPath(dir / "src", dir / "copy", false, [](uint64_t done) { return done < (1u << 20); });
    EXPECT_EQ(error.Kind, TOVErrorKind::Cancelled);
    EXPECT_FALSE(fs::exists(dir / "copy/deep/a.bin"));  // never a half file
    EXPECT_EQ(testsupport::ListFiles(dir / "src"), (std::vector<std::string>{"b.txt", "deep/a.bin"}));

    // Across file systems when there is another one at hand (/dev/shm is usually tmpfs).
    struct stat here {}, there {};
    // The cross-device part runs only when /dev/shm exists, lies on another device than the
    // temporary folder and is writable; otherwise the test ends after the copy check.
    if (::stat(dir.Path().c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev &&
        ::access("/dev/shm", W_OK) == 0) {
        const std::string target = "/dev/shm/quorvix-move-" + std::to_string(::getpid());
        // A cancelled move across devices reports failure and leaves the whole source in place.
        EXPECT_TRUE(MovePath(dir / "src", target, false, [](uint64_t done) { return done < (1u << 20); }).Failed());
        EXPECT_EQ(testsupport::ListFiles(dir / "src"), (std::vector<std::string>{"b.txt", "deep/a.bin"}));
        // Whatever the cancelled move left at the target is removed before the full move, so that
        // move starts with a free name.
        fs::remove_all(target);
        error = MovePath(dir / "src", target, false, {});
        EXPECT_FALSE(error.Failed()) << error;
        EXPECT_FALSE(fs::exists(dir / "src"));
        EXPECT_EQ(ReadFile(target + "/b.txt"), "b");
        fs::remove_all(target);
    }
}

TEST(ShellFileOperations, RenameRefusesNamesThatLeaveTheFolderAndTakenNames) {
    testsupport::TempDir dir;
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "b.txt", "b");
    TUserStandIn user(true);
    // Each name would leave the folder, name the folder itself or its parent, or hold a NUL byte;
    // the length 3 keeps the byte at which a plain literal would end.
    for (const std::string& bad : {std::string("x/y"), std::string(".."), std::string("."), std::string("c\0d", 3),
                                  std::string("../a.txt")})
        EXPECT_FALSE(ShellRenameFile(nullptr, dir / "a.txt", bad, true, false, false, false)) << bad;
    EXPECT_FALSE(ShellRenameFile(nullptr, dir / "a.txt", "b.txt", true, true, false, false));
    // The count of one covers the loop too, so the bad names were refused without a message, while
    // the taken name was reported.
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0], "A file already exists of the name, \"b.txt\"");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "b");
    // names compare exactly: another letter case is another name
    EXPECT_TRUE(ShellRenameFile(nullptr, dir / "a.txt", "A.txt", true, false, false, false));
    EXPECT_EQ(testsupport::ListFiles(dir.Path()), (std::vector<std::string>{"A.txt", "b.txt"}));
    // rename on collision picks a free name
    EXPECT_TRUE(ShellRenameFile(nullptr, dir / "A.txt", "b.txt", false, false, false, true));
    EXPECT_EQ(testsupport::ListFiles(dir.Path()), (std::vector<std::string>{"b (2).txt", "b.txt"}));
}

TEST(ShellFileOperations, DeleteAsksFirstAndGoesToTheTrash) {
    testsupport::TempDir dir;
    // The trash lives below XDG_DATA_HOME, so pointing that variable into the temporary folder
    // keeps the user's own trash untouched and makes the deleted file checkable at
    // data/Trash/files.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir / "data"));  // made by the trash itself
    fs::create_directories(dir / "f/sub");
    WriteFile(dir / "f/sub/x.txt", "x");
    WriteFile(dir / "g.txt", "g");
    {
        TUserStandIn user(false);
        // Declining makes the call return false and keeps the whole folder; the question warns
        // that the deletion is for good.
        EXPECT_FALSE(ShellDeleteFile(nullptr, dir / "f", false, false, false, true));
        EXPECT_TRUE(fs::exists(dir / "f/sub/x.txt"));
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_NE(user.asked[0].find("for good"), std::string::npos);
    }
    EXPECT_TRUE(ShellDeleteFile(nullptr, dir / "f", false, false, false, false));
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_TRUE(ShellDeleteFiles(nullptr, {dir / "g.txt"}, true, false, false, false)) << LastFileOperationError();
    EXPECT_FALSE(fs::exists(dir / "g.txt"));
    EXPECT_EQ(ReadFile(dir / "data/Trash/files/g.txt"), "g");
    qunsetenv("XDG_DATA_HOME");
}

TEST(ClipboardFiles, RoundTripsCutMarkersAndPaste) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "dst");
    WriteFile(dir / "a b.txt", "a");
    WriteFile(dir / "c.txt", "c");
    WriteFile(dir / "ünï €.txt", "u");  // names are UTF-8 all the way
    std::vector<std::string> files;
    // It starts as true, so the read below must actively clear it.
    bool cut = true;

    ASSERT_TRUE(CopyFilesToClipboard({dir / "a b.txt", dir / "c.txt", dir / "ünï €.txt"}));
    ASSERT_TRUE(ReadClipboardFiles(&files, cut));
    EXPECT_FALSE(cut);
    EXPECT_EQ(files, (std::vector<std::string>{dir / "a b.txt", dir / "c.txt", dir / "ünï €.txt"}));
    // pasted twice, copied twice
    EXPECT_TRUE(PasteFilesFromClipboard(nullptr, dir / "dst", false, false, false, true));
    EXPECT_TRUE(PasteFilesFromClipboard(nullptr, dir / "dst", false, false, false, true));
    EXPECT_EQ(testsupport::ListFiles(dir / "dst"),
              (std::vector<std::string>{"a b (2).txt", "a b.txt", "c (2).txt", "c.txt", "ünï € (2).txt", "ünï €.txt"}));

    ASSERT_TRUE(CutFilesToClipboard({dir / "c.txt"}));
    // A cut is marked in two formats: the GNOME list starts with the line "cut" followed by the
    // URLs, and the KDE marker holds "1".
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), "cut\n" + QUrl::fromLocalFile(QString::fromStdString(dir / "c.txt")).toEncoded());
    EXPECT_EQ(data->data("application/x-kde-cutselection"), "1");
    ASSERT_TRUE(ReadClipboardFiles(nullptr, cut));
    EXPECT_TRUE(cut);
    fs::create_directories(dir / "moved");
    EXPECT_TRUE(PasteFilesFromClipboard(nullptr, dir / "moved", false, false, false, true));
    EXPECT_FALSE(fs::exists(dir / "c.txt"));
    EXPECT_EQ(ReadFile(dir / "moved/c.txt"), "c");
    EXPECT_FALSE(ClipboardHasFiles());  // emptied after the move

    // Foreign data: addresses that are no local files, and markers too short to mean a cut.
    auto foreign = std::make_unique<QMimeData>();
    foreign->setUrls({QUrl("https://example.org/x.zip")});
    QApplication::clipboard()->setMimeData(foreign.release());
    EXPECT_FALSE(ClipboardHasFiles());
    auto odd = std::make_unique<QMimeData>();
    odd->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "a b.txt"))});
    // An empty KDE marker and a GNOME marker that is only "cu" both fall short of "cut", so the
    // list reads as a copy.
    odd->setData("application/x-kde-cutselection", QByteArray());
    odd->setData("x-special/gnome-copied-files", "cu");
    QApplication::clipboard()->setMimeData(odd.release());
    ASSERT_TRUE(ReadClipboardFiles(nullptr, cut));
    EXPECT_FALSE(cut);
}

TEST(ShellOpenFile, NoAssociatedApplicationOrNoFileRaisesTheShellCode) {
    testsupport::TempDir dir;
    // A desktop that associates nothing with anything.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        qputenv(name, QByteArray::fromStdString(dir / "empty"));
    WriteFile(dir / "picture.png", "not really");
    EXPECT_EQ(AssociatedApplication(dir / "picture.png"), "");
    const struct {
        std::string path;
        std::string message;
    } cases[] = {{dir / "picture.png", "Shell execute error #31: no application is set to open this kind of file"},
                 {dir / "missing.png", "Shell execute error #2: \"" + dir / "missing.png\" does not exist"}};
    for (const auto& c : cases) {
        try {
            ShellOpenFile(nullptr, c.path, sevDefault);
            ADD_FAILURE() << c.path << " opened";
        } catch (const EOVException& error) {
            // rfind at position 0 checks that the message begins with the expected text, its code
            // included.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) qunsetenv(name);
}

TEST(OpenCopies, PrivateFoldersAndOnlyStaleOnesRemoved) {
    testsupport::TempDir dir;
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir / "cache"));
    const std::string first = NewOpenCopyFolder(), second = NewOpenCopyFolder();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir / "cache/quorvix/open/", 0), 0u) << first;
    for (const std::string& folder : {dir / "cache/quorvix", dir / "cache/quorvix/open", first}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Each level, from the application's cache folder down to the new folder, is private to
        // the owner.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    WriteFile(first + "/old.jpg", "o");
    WriteFile(second + "/new.jpg", "n");
    // Two days back from now, in seconds; only first gets this time, so it is the one stale folder
    // and exactly one is removed.
    const struct utimbuf twoDaysAgo{::time(nullptr) - 2 * 86400, ::time(nullptr) - 2 * 86400};
    ASSERT_EQ(::utime(first.c_str(), &twoDaysAgo), 0);
    EXPECT_EQ(RemoveStaleOpenCopies(), 1);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ReadFile(second + "/new.jpg"), "n");

    // A folder that is not really ours (here: a link elsewhere) is not used.
    fs::remove_all(dir / "cache/quorvix");
    fs::create_directories(dir / "elsewhere");
    // The application cache folder is replaced by a symbolic link to another folder; the call then
    // returns an empty path and reports "Not a folder".
    fs::create_directory_symlink(dir / "elsewhere", dir / "cache/quorvix");
    TOVError error;
    EXPECT_EQ(NewOpenCopyFolder(&error), "");
    EXPECT_NE(error.Message.find("Not a folder"), std::string::npos) << error;
    qunsetenv("XDG_CACHE_HOME");
}

}  // namespace

TEST(ShellOpenFile, AnApplicationThatCannotStartIsToldWithItsReason) {
    testsupport::TempDir dir;
    // A desktop whose application for the file fails, as a terminal editor does without a terminal.
    WriteFile(dir / "bin/xdg-mime", "#!/bin/sh\necho editor.desktop\n");
    WriteFile(dir / "bin/xdg-open", "#!/bin/sh\necho 'no terminal to run the editor in' >&2\nexit 4\n");
    ASSERT_EQ(testsupport::Run("chmod +x xdg-mime xdg-open", dir / "bin"), 0);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dir / "bin") + ":" + path);
    WriteFile(dir / "notes.txt", "notes");
    std::vector<std::string> shown;
    ov::SetMessageHooks({[&](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});
    EXPECT_NO_THROW(ShellOpenFile(nullptr, dir / "notes.txt", sevDefault));  // the outcome comes later
    // Runs the event loop in 20 ms slices until a message arrives, at most 250 times.
    for (int i = 0; i < 250 && shown.empty(); ++i) {  // up to 5 s of the event loop
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // The hooks and PATH are restored before the assertions, so a failing ASSERT cannot leave them
    // changed for the tests that follow.
    ov::SetMessageHooks({});
    qputenv("PATH", path);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Shell execute error #31: the application for \"notes.txt\" could not be started"), std::string::npos)
        << shown[0];
    // The message carries the script's own standard-error text as the reason.
    EXPECT_NE(shown[0].find("no terminal to run the editor in"), std::string::npos) << shown[0];
}
