// The thumbnail view filled from a folder on disk (offscreen): the kinds, sizes, dates, icons and
// pictures of what a folder holds (sub-folders, archives, pictures, other files, links that lead
// to folders, to pictures, nowhere or round in a loop; never pipes), dot files hidden unless asked for, the
// batches of a large folder arriving while the listing still runs, listings stopped by a new
// fill or a Clear (their batches still queued dropped), and folders that cannot be read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "shell/folder_listing.h"
#include "mview/ovanta_mview.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "platform/exceptions.h"
#include "shell/browsing.h"

namespace {

namespace fs = std::filesystem;

class FolderFill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        view = std::make_unique<TOvantaMView>();
        TOVBrowsing::Of(*view);
        view->resize(1250, 1250);  // every entry of the small folder on one screen
        view->show();
        view->ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
        view->SetThumbWidth(130);
        view->SetThumbHeight(130);
        view->StoreType = ovtFastThumb;
        view->OnFolderBatch = [this](TOVCustomMView&, int added) { batches.push_back(added); };
        view->OnFolderListed = [this](TOVCustomMView&, const std::string& error) {
            ++listed;
            errors.push_back(error);
        };
    }
    void TearDown() override {
        view.reset();  // joins its listings before the gate goes
        SetFolderListingGate(nullptr);
    }

    // Fills and waits for the end of the listing.
    void FillAndWait(const std::string& folder, bool showHidden = false) {
        const int before = listed;
        view->FillFromFolder(folder, showHidden, ovdtNone, ovdtNone, ovdtFilename);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed > before; }, 20000));
        EXPECT_FALSE(view->FolderListingRunning());
    }
    std::map<std::string, int> Index() const {
        std::map<std::string, int> index;
        for (int i = 0; i < view->EntryCount(); ++i)
            index[fs::path(view->EntryFileName(i)).filename().string()] = i;
        return index;
    }
    static void MakeEmptyFiles(const std::string& folder, int count) {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) testsupport::WriteFile(folder + "/f" + std::to_string(i), "");
    }

    testsupport::TempDir dir;
    std::unique_ptr<TOvantaMView> view;
    std::vector<int> batches;
    std::vector<std::string> errors;
    int listed = 0;
};

TEST_F(FolderFill, ListsWhatAFolderHoldsWithItsKindsDetailsAndPictures) {
    const std::string f = dir / "f";
    fs::create_directories(f + "/sub");
    fs::create_directories(f + "/.hiddendir");
    QImage picture(32, 16, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(QString::fromStdString(f + "/p.png")));
    ASSERT_TRUE(picture.save(QString::fromStdString(f + "/q.jpg")));
    ASSERT_TRUE(picture.save(QString::fromStdString(f + "/.hidden.png")));
    testsupport::WriteFile(f + "/notes.txt", std::string(1500, 'n'));
    testsupport::WriteFile(f + "/inner.txt", "inner");
    ASSERT_EQ(testsupport::Run("zip -q a.zip inner.txt && rm inner.txt", f), 0);
    fs::create_directory_symlink("sub", f + "/to-sub");
    fs::create_directory_symlink(".", f + "/here");  // a folder that holds itself: listed, never walked
    fs::create_symlink("p.png", f + "/to-p.png");
    fs::create_symlink("loop2", f + "/loop1");
    fs::create_symlink("loop1", f + "/loop2");
    fs::create_symlink("nowhere", f + "/dangling");
    // Nothing may open a pipe looking for a picture (it would wait for a writer for ever).
    ASSERT_EQ(mkfifo((f + "/pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink("pipe.jpg", f + "/to-pipe.jpg");
    // A known edit time, in local time as the view shows it.
    tm when{};
    when.tm_year = 2021 - 1900, when.tm_mon = 2, when.tm_mday = 4, when.tm_hour = 5, when.tm_min = 6, when.tm_sec = 7;
    when.tm_isdst = -1;
    const utimbuf times{mktime(&when), mktime(&when)};
    ASSERT_EQ(utime((f + "/notes.txt").c_str(), &times), 0);

    FillAndWait(f);
    EXPECT_EQ(errors, std::vector<std::string>{""});
    const std::map<std::string, int> index = Index();
    struct TCase {
        const char* name;
        int kind;  // 0 picture, 1 other file, 2 folder
    };
    const TCase cases[] = {{"sub", 2},     {"to-sub", 2},  {"here", 2},  {"a.zip", 1}, {"notes.txt", 1}, {"p.png", 0},
                           {"q.jpg", 0},   {"to-p.png", 0}, {"loop1", 1}, {"loop2", 1}, {"dangling", 1}};
    EXPECT_EQ(index.size(), std::size(cases));  // and no dot files, no pipe
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = index.find(c.name);
        ASSERT_NE(found, index.end());
        EXPECT_EQ(view->EntryKind(found->second), c.kind);
        EXPECT_TRUE(view->EntryOnDisk(found->second));
        EXPECT_EQ(view->EntryFileName(found->second), f + "/" + c.name);
    }
    const int notes = index.at("notes.txt");
    EXPECT_EQ(view->EntryFileSize(notes), 1500);
    EXPECT_DOUBLE_EQ(view->EntryEditDate(notes), EncodeDateTime(2021, 3, 4, 5, 6, 7));
    EXPECT_EQ(view->EntryFileSize(index.at("to-p.png")), view->EntryFileSize(index.at("p.png")));  // the file linked to

    // Pictures through the thumbnail engine (a link to one too); the rest never asked for.
    view->WaitForLoads();
    for (const char* name : {"p.png", "q.jpg", "to-p.png"}) {
        const TOVImageInfo* e = view->ImageList().Entry(index.at(name));
        EXPECT_NE(e->CachedImage, kNoStoreHandle) << name;
        EXPECT_EQ(view->EntryOriginalWidth(index.at(name)), 32) << name;
    }
    for (const char* name : {"a.zip", "notes.txt", "dangling"})
        EXPECT_EQ(view->ImageList().Entry(index.at(name))->Kind, kEntryIcon) << name;

    // Dot files when asked for.
    view->Clear();
    FillAndWait(f, true);
    const std::map<std::string, int> all = Index();
    EXPECT_EQ(all.size(), std::size(cases) + 2);
    EXPECT_TRUE(all.count(".hidden.png") && all.count(".hiddendir"));
}

TEST_F(FolderFill, ALargeFolderComesInBatchesWhileTheListingRuns) {
    MakeEmptyFiles(dir / "big", 20000);
    TOVFolderListingGate gate(dir / "big", 1);  // holds the worker once it has handed over its first batch
    SetFolderListingGate(&gate);
    view->FillFromFolder(dir / "big", false, ovdtNone, ovdtNone, ovdtFilename);
    // The first batch is on screen while the worker is still held: the listing has not ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Held() == 1 && view->EntryCount() > 0; }, 20000));
    EXPECT_LT(view->EntryCount(), 20000);
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_TRUE(view->FolderListingRunning());
    EXPECT_EQ(listed, 0);
    view->PaintNow();  // the window goes on working meanwhile

    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed == 1; }, 20000));
    EXPECT_EQ(view->EntryCount(), 20000);
    EXPECT_GT(batches.size(), 2u);
    int total = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        total += batches[i];
        if (i > 0 && i + 1 < batches.size()) {
            EXPECT_GE(batches[i], batches[i - 1]) << "batches grow";
        }
    }
    EXPECT_EQ(total, 20000);
    EXPECT_EQ(errors, std::vector<std::string>{""});
}

TEST_F(FolderFill, ANewFillOrAClearStopsARunningListingAndDropsItsQueuedBatches) {
    MakeEmptyFiles(dir / "big", 20000);
    MakeEmptyFiles(dir / "small", 3);
    TOVFolderListingGate gate(dir / "big", 1);
    SetFolderListingGate(&gate);
    struct TCase {
        const char* how;
        bool clear;
    };
    for (const TCase c : {TCase{"another fill", false}, TCase{"Clear", true}}) {
        SCOPED_TRACE(c.how);
        view->Clear();
        batches.clear();
        listed = 0;
        view->FillFromFolder(dir / "big", false, ovdtNone, ovdtNone, ovdtFilename);
        // Held after its first batch, which waits in the event queue: no events are processed here.
        while (gate.Held() == 0) std::this_thread::yield();
        if (c.clear) view->Clear();
        FillAndWait(dir / "small");
        // Only the small folder: the big one's first batch was dropped, and it never ended.
        EXPECT_EQ(view->EntryCount(), 3);
        EXPECT_EQ(batches, std::vector<int>{3});
        EXPECT_EQ(listed, 1);
        // The stopped worker let go of the gate (it is joined without waiting for the gate).
        EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Held() == 0; }, 20000));
    }
    // A view that goes away in the middle of a listing joins its worker.
    view->FillFromFolder(dir / "big", false, ovdtNone, ovdtNone, ovdtFilename);
    while (gate.Held() == 0) std::this_thread::yield();
    view.reset();
    EXPECT_EQ(gate.Held(), 0);
}

TEST_F(FolderFill, AFolderThatCannotBeReadSaysWhy) {
    struct TCase {
        std::string folder;
        const char* reason;
    };
    std::vector<TCase> cases{{dir / "gone", "No such file or directory"}};
    testsupport::WriteFile(dir / "file", "not a folder");
    cases.push_back({dir / "file", "Not a directory"});
    if (geteuid() != 0) {  // permissions do not stop the superuser
        fs::create_directories(dir / "locked/inside");
        ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
        cases.push_back({dir / "locked", "Permission denied"});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder);
        errors.clear();
        view->Clear();
        FillAndWait(c.folder);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("\"" + c.folder + "\""), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_EQ(view->EntryCount(), 0);
    }
    chmod((dir / "locked").c_str(), 0700);
}

}  // namespace

TEST_F(FolderFill, TheViewsFillsAndExtractionAreItsBrowsingControllersAndNeedOne) {
    TOVBrowsing& browsing = TOVBrowsing::Of(*view);
    EXPECT_EQ(&TOVBrowsing::Of(*view), &browsing) << "one controller per view";
    EXPECT_EQ(&view->MIO(), &browsing.MIO());
    // Driven directly, it fills its view as the view's own operation does.
    testsupport::WriteFile(dir / "one.txt", "1");
    const int before = listed;
    browsing.FillFromFolder(dir.Path(), false, ovdtNone, ovdtNone, ovdtFilename);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed > before; }, 20000));
    EXPECT_EQ(view->EntryCount(), 1);

    TOvantaMView bare;
    EXPECT_FALSE(bare.FolderListingRunning());
    EXPECT_THROW(bare.FillFromFolder(dir.Path(), false, ovdtNone, ovdtNone, ovdtFilename), EOVException);
    EXPECT_EQ(bare.EntryCount(), 0);
}
