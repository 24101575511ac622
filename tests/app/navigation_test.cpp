// Navigation alone, with a window that only records what it is asked: a fill that loads every
// picture holds the window's commands until it ends (and one on demand never does), an archive
// that cannot be read says why once and changes nothing, and browsing goes into an archive and
// back up to its folder with the archive selected.
#include "app/navigation.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/isolated_startup.h"
#include "foldertree/folder_tree.h"
#include "mview/ovanta_mview.h"
#include "startup/services.h"
#include "shell/browsing.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the main window. It answers every question with a fixed or test-set value and
// records only two things: each FillWaits call, and each message passed to Say.
struct TRecordingWindow : TOVNavigationHost {
    std::string archive;
    bool flat = false, onDemand = true;
    // One entry per FillWaits call, so {true, false} means the commands were held once and then
    // released once.
    std::vector<bool> waits;        // FillWaits, in order
    std::vector<std::string> said;  // messages

    std::string ShownArchive() const override { return archive; }
    // ShowArchive stores the name that ShownArchive returns, so a failed open can be detected when
    // archive still names the archive shown before it.
    void ShowArchive(const std::string& fileName) override { archive = fileName; }
    void ShowTitleOf(const std::string&) override {}
    bool ExtractionBusy() const override { return false; }
    bool FlatView() const override { return flat; }
    bool LoadOnDemand() const override { return onDemand; }
    void AttachPreview() override {}
    void FillWaits(bool waiting) override { waits.push_back(waiting); }
    // The hook is empty until TScene sets it, because the grid it sorts is built after this host.
    void SortAgain() override {
        if (sort) sort();
    }
    std::function<void()> sort;  // the window's sorting: by name
    // It never picks another archive, so nothing here depends on a dialog.
    bool ChooseArchive(std::string&) override { return false; }
    void ShowPicture(const std::string&) override {}
    void OpenWithDesktop(const std::string&) override {}
    void OpenEntry(int) override {}
    void Say(const std::string& text) override { said.push_back(text); }
};

// Builds src/pics/a.png, zips the pics folder into shelf/book.zip, then adds shelf/aaa, so the
// shelf holds one folder and one archive.
class Navigation : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        RegisterQuorvixServices();
        fs::create_directories(dir / "src/pics");
        fs::create_directories(dir / "shelf");
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(QString::fromStdString(dir / "src/pics/a.png")));
        // The zip runs inside src with a relative path, so the archive's entries start at pics/
        // and its root lists only "pics".
        ASSERT_EQ(testsupport::Run("zip -q -r ../shelf/book.zip pics", dir / "src"), 0);
        // It is created after zipping, so it stays out of the archive; by name it sorts before
        // book.zip, which makes the archive entry 1 when browsing.
        fs::create_directories(dir / "shelf/aaa");  // listed before the archive
        archive = dir / "shelf/book.zip";
        // The scene is built last, once the archive it opens exists on disk.
        scene = std::make_unique<TScene>();
    }
    // The views hold catalogues: they go before the archive plug-in does.
    void TearDown() override {
        scene.reset();
        IsolatedStartUp::TearDown();
    }
    // Keeps only the last path part of each grid entry, in view order, so listings can be compared
    // without the temporary folder's path.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < scene->grid.EntryCount(); ++i)
            names.push_back(fs::path(scene->grid.EntryFileName(i)).filename().string());
        return names;
    }

    // Members are built in declaration order: the host first, then the window, then the children
    // parented on it, and the navigation last because it takes all of them. They are destroyed in
    // reverse order, so the navigation goes first.
    struct TScene {
        TRecordingWindow host;
        QWidget window;
        TOvantaMView grid{&window};
        TOVFolderTree tree{&window};
        QPushButton goUp{&window};
        TOVNavigation navigation{host, window, grid, tree, goUp};
        TScene() {
            TOVBrowsing::Of(grid);
            host.sort = [this] { grid.Sort(ovsbFilename, true, false); };
        }
    };
    testsupport::TempDir dir;
    std::string archive;
    std::unique_ptr<TScene> scene;
};

}  // namespace

TEST_F(Navigation, AFillThatLoadsEveryPictureHoldsTheCommandsUntilItEnds) {
    // With loading on demand off, the fill must hold the commands. The fill has already ended when
    // OpenArchive returns: both FillWaits calls are in, and Filling is false.
    scene->host.onDemand = false;
    ASSERT_TRUE(scene->navigation.OpenArchive(archive, {}, {}));
    EXPECT_EQ(scene->host.waits, (std::vector<bool>{true, false}));
    EXPECT_FALSE(scene->navigation.Filling());
    EXPECT_EQ(Names(), (std::vector<std::string>{"pics"}));

    // The earlier calls are cleared so that any call made by the refresh would show up on its own.
    scene->host.waits.clear();
    scene->host.onDemand = true;
    scene->navigation.Refresh();
    EXPECT_TRUE(scene->host.waits.empty()) << "a fill on demand holds nothing";
}

TEST_F(Navigation, AnArchiveThatCannotBeReadSaysWhyOnceAndChangesNothing) {
    // Opening at "pics/" shows a.png, so a listing that changes would differ from the archive
    // root's "pics".
    ASSERT_TRUE(scene->navigation.OpenArchive(archive, "pics/", {}));
    const TOVPlace before = scene->navigation.Shown();
    // The file has a .zip name but text content, so the split by name accepts it and only opening
    // it fails.
    testsupport::WriteFile(dir / "shelf/broken.zip", "not an archive at all");
    EXPECT_FALSE(scene->navigation.OpenArchive(dir / "shelf/broken.zip", {}, {}));
    // Exactly one message, and it names the file.
    ASSERT_EQ(scene->host.said.size(), 1u);
    EXPECT_NE(scene->host.said[0].find("broken.zip"), std::string::npos) << scene->host.said[0];
    EXPECT_EQ(scene->host.archive, archive);
    EXPECT_EQ(scene->navigation.Shown(), before);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.png"}));
}

TEST_F(Navigation, BrowsingGoesIntoAnArchiveAndUpToItsFolderWithTheArchiveSelected) {
    scene->navigation.BrowseFolder(dir / "shelf");
    // Listing a folder runs in the background. The wait ends once the listing has stopped and both
    // shelf entries are in, or after 20000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene->grid.FolderListingRunning() && scene->grid.EntryCount() == 2; }, 20000));
    ASSERT_TRUE(scene->navigation.BrowsingFolders());
    ASSERT_EQ(Names(), (std::vector<std::string>{"aaa", "book.zip"}));
    // Index 1 is book.zip, given the name order aaa, book.zip.
    scene->grid.SetSelectedIndex(1);
    scene->navigation.EntryActivated();  // book.zip opens in place
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene->navigation.Shown().IsInArchive(); }, 20000));
    EXPECT_EQ(scene->host.archive, archive);
    EXPECT_EQ(Names(), (std::vector<std::string>{"pics"}));
    ASSERT_TRUE(scene->goUp.isEnabled());

    scene->navigation.GoUp();
    // Going up lists the shelf again in the background. The selection is checked once that listing
    // stops, and it must be the archive's full path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene->navigation.Shown().IsOnDisk() && !scene->grid.FolderListingRunning(); }, 20000));
    ASSERT_GE(scene->grid.SelectedIndex(), 0);
    EXPECT_EQ(scene->grid.EntryFileName(scene->grid.SelectedIndex()), archive);
    EXPECT_TRUE(scene->host.said.empty());
}
