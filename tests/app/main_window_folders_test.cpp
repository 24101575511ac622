// The main window browsing folders on disk: a folder's entries with their kinds and thumbnails,
// archives opened in place from the grid and from the tree (edit box, title, extract buttons),
// Go Up back out of them to the folder with the archive selected, sub-folders in and out, files
// opened as they are, the old Go Up rule for an archive chosen with Select Zip, a large folder
// whose listing a new selection stops, and folders or archives that cannot be read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "app/window_entries.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "shell/folder_listing.h"
#include "shell/ovanta_mio.h"
#include "platform/message_box.h"

namespace {

namespace fs = std::filesystem;

class MainWindowFolders : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        // browse/: a sub-folder, a zip (pics/p.png, top.txt), two pictures, a text, dot files.
        fs::create_directories(dir / "zipsrc/pics");
        fs::create_directories(dir / "browse/sub/deeper");
        fs::create_directories(dir / "browse/.dotdir");
        QImage picture(24, 12, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (const char* name : {"zipsrc/pics/p.png", "browse/p.png", "browse/q.jpg", "browse/.dot.png"})
            ASSERT_TRUE(picture.save(QString::fromStdString(dir / name)));
        testsupport::WriteFile(dir / "zipsrc/top.txt", "top");
        testsupport::WriteFile(dir / "browse/notes.txt", "notes");
        testsupport::WriteFile(dir / "browse/sub/s.txt", "s");
        ASSERT_EQ(testsupport::Run("zip -q -r ../browse/arc.zip pics top.txt", dir / "zipsrc"), 0);
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});
    }
    void TearDown() override {
        ov::SetMessageHooks({});
        SetFolderListingGate(nullptr);
        unsetenv("XDG_CACHE_HOME");
        IsolatedStartUp::TearDown();
    }
    static std::vector<std::string> Names(TForm1& form) { return testsupport::EntryNames(form); }
    static int IndexOf(TForm1& form, const std::string& name) { return testsupport::EntryIndexOf(form, name); }
    static std::string Selected(TForm1& form) {
        const int index = form.OvantaMView1()->SelectedIndex();
        return index < 0 ? std::string() : form.OvantaMView1()->EntryFileName(index);
    }
    static void WaitForListing(TForm1& form) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.OvantaMView1()->FolderListingRunning(); }, 20000));
    }
    static void DoubleClick(TForm1& form, const std::string& name) {
        const int index = IndexOf(form, name);
        ASSERT_GE(index, 0) << name;
        form.OvantaMView1()->SetSelectedIndex(index);
        form.OvantaMView1DblClick();
    }
    // What the window says of the archive it acts on.
    static void ExpectArchive(TForm1& form, const std::string& archive) {
        EXPECT_EQ(form.ArchiveFile(), archive);
        // With no archive, the folder shown names the window.
        const std::string folder = fs::path(ov::ExcludeTrailingPathDelimiter(form.OVFolderTree1()->Folder())).filename().string();
        EXPECT_EQ(form.windowTitle().toStdString(),
                  (archive.empty() ? folder : fs::path(archive).filename().string()) + " - Quorvix");
        EXPECT_EQ(form.btnExtractFile()->isEnabled(), !archive.empty());
        EXPECT_EQ(form.btnExtractAll()->isEnabled(), !archive.empty());
    }

    testsupport::TempDir dir;
    std::vector<std::string> shown;
};

TEST_F(MainWindowFolders, AFolderListsItsEntriesAndItsArchivesOpenInPlaceAndGoUpLeadsBack) {
    TForm1 form;
    form.show();
    const std::string browse = dir / "browse";
    form.OpenCommandLine(browse);
    EXPECT_TRUE(form.BrowsingFolders());
    WaitForListing(form);
    // Folders first, then by name; no dot files; pictures, an archive and a text with their kinds.
    EXPECT_EQ(Names(form), (std::vector<std::string>{"sub/", "arc.zip", "notes.txt", "p.png", "q.jpg"}));
    TOvantaMView& view = *form.OvantaMView1();
    EXPECT_EQ(view.EntryKind(IndexOf(form, "arc.zip")), 1);
    EXPECT_EQ(view.EntryKind(IndexOf(form, "notes.txt")), 1);
    EXPECT_EQ(view.EntryKind(IndexOf(form, "p.png")), 0);
    EXPECT_EQ(Selected(form), browse + "/sub");  // the first entry, as in an archive
    ExpectArchive(form, "");
    EXPECT_TRUE(form.btnOpenParent()->isEnabled());
    view.WaitForLoads();
    for (const char* name : {"p.png", "q.jpg"}) {
        EXPECT_NE(view.ImageList().Entry(IndexOf(form, name))->CachedImage, kNoStoreHandle) << name;
        EXPECT_EQ(view.EntryOriginalWidth(IndexOf(form, name)), 24) << name;
    }
    // What is known of a file on disk: no archive index.
    const std::string info = form.FileInfoText(IndexOf(form, "notes.txt"));
    EXPECT_EQ(info.rfind("File: notes.txt\r\nCreate Date: ", 0), 0u) << info;
    EXPECT_NE(info.find("\r\nSize: 0 KB"), std::string::npos) << info;

    // The zip opens in place: its root in the grid, the tree on its node, the commands on it.
    DoubleClick(form, "arc.zip");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_EQ(form.OVFolderTree1()->Folder(), browse + "/arc.zip");
    ExpectArchive(form, browse + "/arc.zip");
    EXPECT_TRUE(form.btnOpenParent()->isEnabled());  // it leads back out
    DoubleClick(form, "pics/");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"p.png"}));
    // Up to the archive's root, then out to the folder, the archive selected there.
    form.btnOpenParentClick();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_EQ(Selected(form), browse + "/arc.zip/pics");
    form.btnOpenParentClick();
    WaitForListing(form);
    EXPECT_EQ(form.OVFolderTree1()->Folder(), browse);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"sub/", "arc.zip", "notes.txt", "p.png", "q.jpg"}));
    EXPECT_EQ(Selected(form), browse + "/arc.zip");
    ExpectArchive(form, "");

    // Into a sub-folder and back: the tree follows, the folder left is selected.
    DoubleClick(form, "sub/");
    WaitForListing(form);
    EXPECT_EQ(form.OVFolderTree1()->Folder(), browse + "/sub");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"deeper/", "s.txt"}));
    form.btnOpenParentClick();
    WaitForListing(form);
    EXPECT_EQ(Selected(form), browse + "/sub");

    // A file on disk opens as it is (no copy).
    std::string opened;
    form.OnOpenEntry = [&](const std::string& path) { opened = path; };
    DoubleClick(form, "q.jpg");
    EXPECT_EQ(opened, browse + "/q.jpg");
    // F5 reads the folder again; the selection stays.
    testsupport::WriteFile(browse + "/new.txt", "new");
    form.Refresh();
    WaitForListing(form);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"sub/", "arc.zip", "new.txt", "notes.txt", "p.png", "q.jpg"}));
    EXPECT_EQ(Selected(form), browse + "/q.jpg");

    // The archive chosen in the tree opens the same way, and Go Up leads out of it too.
    form.OVFolderTree1()->SetFolder(browse + "/arc.zip/");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    ExpectArchive(form, browse + "/arc.zip");
    form.btnOpenParentClick();
    WaitForListing(form);
    EXPECT_EQ(Selected(form), browse + "/arc.zip");
    ExpectArchive(form, "");
    EXPECT_TRUE(shown.empty()) << shown.front();
}

// "::" is part of a name like any other: a folder, an archive, a folder inside it and pictures so
// named are browsed, thumbnailed, previewed and extracted, and Go Up finds its way back.
TEST_F(MainWindowFolders, NamesWithDoubleColonsAreNamesLikeAnyOther) {
    const std::string odd = dir / "a::b";
    fs::create_directories(dir / "colsrc/in::ner");
    fs::create_directories(odd);
    QImage picture(30, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (const char* name : {"colsrc/in::ner/q::2.png", "a::b/p::1.png"})
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / name)));
    ASSERT_EQ(testsupport::Run("zip -q -r '../a::b/al::bum.zip' 'in::ner'", dir / "colsrc"), 0);
    TForm1 form;
    form.show();
    TOvantaMView& view = *form.OvantaMView1();
    form.OpenCommandLine(odd);
    WaitForListing(form);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"al::bum.zip", "p::1.png"}));
    view.WaitForLoads();
    EXPECT_EQ(view.EntryOriginalWidth(IndexOf(form, "p::1.png")), 30);

    DoubleClick(form, "al::bum.zip");
    ExpectArchive(form, odd + "/al::bum.zip");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"in::ner/"}));
    DoubleClick(form, "in::ner/");
    ASSERT_EQ(Names(form), (std::vector<std::string>{"q::2.png"}));
    view.WaitForLoads();
    EXPECT_EQ(view.EntryOriginalWidth(0), 30);
    view.SetSelectedIndex(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.OvantaView1()->GetOVBitmap()->Width() == 30; }, 20000));

    ASSERT_TRUE(form.ExtractTo(dir / "out::x", true));
    view.MIO().WaitForEnd();
    EXPECT_EQ(testsupport::ListFiles(dir / "out::x"), (std::vector<std::string>{"q::2.png"}));

    form.btnOpenParentClick();
    EXPECT_EQ(Selected(form), odd + "/al::bum.zip/in::ner");
    form.btnOpenParentClick();
    WaitForListing(form);
    EXPECT_EQ(Selected(form), odd + "/al::bum.zip");
    EXPECT_TRUE(shown.empty()) << shown.front();
}

TEST_F(MainWindowFolders, AnArchiveChosenWithSelectZipKeepsGoUpInsideIt) {
    TForm1 form;
    form.show();
    form.BrowseFolder(dir / "browse");
    WaitForListing(form);
    ASSERT_TRUE(form.OpenArchive(dir / "browse/arc.zip"));  // what Select Zip and the command line do
    EXPECT_FALSE(form.BrowsingFolders());
    ExpectArchive(form, dir / "browse/arc.zip");
    EXPECT_FALSE(form.btnOpenParent()->isEnabled());
    DoubleClick(form, "pics/");
    form.btnOpenParentClick();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    form.btnOpenParentClick();  // at a zip's root: nothing
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_EQ(form.OVFolderTree1()->Folder(), dir / "browse/arc.zip");
    ExpectArchive(form, dir / "browse/arc.zip");
    // F5 reads it again where it is.
    form.Refresh();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(MainWindowFolders, AnArchiveWithEncryptedNamesAsksForItsPasswordOnceWhenOpenedFromItsFolder) {
    ASSERT_EQ(testsupport::Run("7z a -bd -y -mhe=on -pSECRET ../browse/hidden.7z pics top.txt >/dev/null", dir / "zipsrc"), 0);
    TForm1 form;  // installs the window's own input box: replaced here
    form.show();
    int asked = 0;
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        ++asked;
        text = "SECRET";
        return true;
    });
    form.BrowseFolder(dir / "browse");
    WaitForListing(form);
    DoubleClick(form, "hidden.7z");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    ExpectArchive(form, dir / "browse/hidden.7z");
    SetPasswordInputQuery(nullptr);
    EXPECT_TRUE(shown.empty());
}

TEST_F(MainWindowFolders, ALargeFolderFillsInBatchesAndANewSelectionStopsItsListing) {
    const std::string big = dir / "browse/sub/deeper";
    for (int i = 0; i < 20000; ++i) testsupport::WriteFile(big + "/e" + std::to_string(i), "");
    TOVFolderListingGate gate(big, 1);
    SetFolderListingGate(&gate);
    TForm1 form;
    form.show();
    form.BrowseFolder(big);
    // The first batch is in the grid, and the window answers, while the listing is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Held() == 1 && form.OvantaMView1()->EntryCount() > 0; }, 20000));
    EXPECT_LT(form.OvantaMView1()->EntryCount(), 20000);
    EXPECT_TRUE(form.OvantaMView1()->FolderListingRunning());
    EXPECT_EQ(form.OvantaMView1()->SelectedIndex(), 0);  // the first in the order shown
    // Another folder chosen in the tree stops it.
    form.OVFolderTree1()->SetFolder(dir / "browse/sub");
    WaitForListing(form);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"deeper/", "s.txt"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Held() == 0; }, 20000));
    // Shown again in full once nothing holds it.
    gate.Open();
    DoubleClick(form, "deeper/");
    WaitForListing(form);
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 20000);
    EXPECT_TRUE(shown.empty());
}

TEST_F(MainWindowFolders, FoldersAndArchivesThatCannotBeReadSayWhyAndChangeNothingElse) {
    TForm1 form;
    form.show();
    // A folder that went away before it was listed.
    form.BrowseFolder(dir / "gone");
    WaitForListing(form);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Cannot read the folder \"" + dir / "gone\""), std::string::npos) << shown[0];
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 0);
    if (geteuid() != 0) {  // permissions do not stop the superuser
        shown.clear();
        ASSERT_EQ(chmod((dir / "browse/sub").c_str(), 0), 0);
        form.BrowseFolder(dir / "browse/sub");
        WaitForListing(form);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Permission denied"), std::string::npos) << shown[0];
        chmod((dir / "browse/sub").c_str(), 0700);
    }
    // A damaged archive: why, once; the folder stays in the grid and nothing is named.
    testsupport::WriteFile(dir / "browse/bad.zip", "not a zip at all");
    shown.clear();
    form.BrowseFolder(dir / "browse");
    WaitForListing(form);
    const std::vector<std::string> folder = Names(form);
    DoubleClick(form, "bad.zip");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("bad.zip"), std::string::npos) << shown[0];
    EXPECT_EQ(Names(form), folder);
    EXPECT_EQ(form.OVFolderTree1()->Folder(), dir / "browse");
    ExpectArchive(form, "");
    // Chosen in the tree instead: the same, and the tree goes back to the folder shown.
    shown.clear();
    TOVFolderTree& tree = *form.OVFolderTree1();
    TOVFolderNode* node = tree.FindNodeByPath(dir / "browse/bad.zip", true);
    ASSERT_NE(node, nullptr);
    tree.setCurrentIndex(tree.IndexOf(node));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("bad.zip"), std::string::npos) << shown[0];
    EXPECT_EQ(Names(form), folder);
    EXPECT_EQ(tree.Folder(), dir / "browse");
    ExpectArchive(form, "");
}

}  // namespace

// A folder on disk shown in the grid is followed: a file added there shows without F5, one
// removed goes, and the entry selected stays selected.
TEST_F(MainWindowFolders, FilesAddedOrRemovedInTheFolderShownAppearWithoutARefresh) {
    TForm1 form;
    form.show();
    form.OpenCommandLine(dir / "browse");
    WaitForListing(form);
    const int before = form.OvantaMView1()->EntryCount();
    ASSERT_GT(before, 0);
    form.OvantaMView1()->SetSelectedIndex(0);
    const std::string selected = form.OvantaMView1()->EntryFileName(0);
    testsupport::WriteFile(dir / "browse/zz_new.txt", "new");
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexOf(form, "zz_new.txt") >= 0; }, 10000));
    WaitForListing(form);
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), before + 1);
    ASSERT_GE(form.OvantaMView1()->SelectedIndex(), 0);
    EXPECT_EQ(form.OvantaMView1()->EntryFileName(form.OvantaMView1()->SelectedIndex()), selected);
    std::filesystem::remove(dir / "browse/zz_new.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return IndexOf(form, "zz_new.txt") < 0; }, 10000));
    EXPECT_TRUE(shown.empty());
}

// Flat View chosen while a folder on disk is shown: an archive entered from there lists every
// file at once; Go Up comes back to the folder.
TEST_F(MainWindowFolders, AnArchiveEnteredWhileFlatViewIsChosenOpensFlat) {
    TForm1 form;
    form.show();
    form.OpenCommandLine(dir / "browse");
    WaitForListing(form);
    form.cmbContent()->setCurrentIndex(1);
    form.cmbContentChange();
    WaitForListing(form);
    DoubleClick(form, "arc.zip");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"p.png", "top.txt"}));
    ExpectArchive(form, dir / "browse/arc.zip");
    form.btnOpenParentClick();
    WaitForListing(form);
    EXPECT_GE(IndexOf(form, "arc.zip"), 0);
    EXPECT_TRUE(shown.empty());
}
