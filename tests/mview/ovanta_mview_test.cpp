// The thumbnail view as a widget (offscreen): fills from real archives (folder items present and
// absent, root, sub-folder and flat listings, letter case), the entry operations and their
// selection rules, sorting through the view, the list styles' presets, painting of a cell, icons
// for entries without pictures, the display cache's byte cap, and entries changed from another
// thread stopping the program.
#include "mview/ovanta_mview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

#include "../codecs/jpeg_test_files.h"
#include "archive/archive_catalog.h"
#include "platform/exceptions.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "shell/browsing.h"

namespace {

void WriteJpeg(const std::string& path, int width, int height) {
    TJpegRecipe recipe;
    recipe.Width = width, recipe.Height = height;
    testsupport::WriteBytes(path, MakeJpeg(recipe));
}

class OvantaMView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        testsupport::ForgetArchives();
        view = std::make_unique<TOvantaMView>();
        TOVBrowsing::Of(*view);
        view->resize(589, 653);
        view->show();
        view->SetTextMargin(3);
        view->ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
        view->SetThumbWidth(130);
        view->SetThumbHeight(130);
        view->StoreType = ovtFastThumb;
        view->ThumbnailDisplayFilter = rfFastLinear;
    }

    // photos/a.jpg, photos/b.JPG, photos/sub/c.jpg, Photos/upper.jpg, top.jpg, notes.txt; with
    // folder items (zip's default) or without them (zip -D).
    std::string MakeArchive(bool folderItems) {
        const std::string tree = dir / (folderItems ? "tree1" : "tree2");
        for (const char* folder : {"/photos/sub", "/Photos"}) testsupport::Run("mkdir -p '" + tree + folder + "'");
        WriteJpeg(tree + "/photos/a.jpg", 40, 30);
        WriteJpeg(tree + "/photos/b.JPG", 30, 40);
        WriteJpeg(tree + "/photos/sub/c.jpg", 20, 20);
        WriteJpeg(tree + "/Photos/upper.jpg", 20, 20);
        WriteJpeg(tree + "/top.jpg", 64, 48);
        testsupport::WriteFile(tree + "/notes.txt", "text");
        const std::string archive = dir / (folderItems ? "with.zip" : "without.zip");
        EXPECT_EQ(testsupport::Run(std::string("zip -qr ") + (folderItems ? "" : "-D ") + "'" + archive +
                                       "' photos Photos top.jpg notes.txt",
                                   tree),
                  0);
        return archive;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < view->EntryCount(); ++i) {
            const std::string name = view->EntryFileName(i);
            std::string inner = name.substr(name.find(".zip/") + 5);
            if (view->EntryKind(i) == 2) inner = "[" + inner + "]";
            names.push_back(inner);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void Fill(const std::string& path, const std::string& inner, TOVFolderFileTypes types = ovfAllFiles) {
        view->Clear();
        view->FillFromArchive(path, inner, types, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
    }

    testsupport::TempDir dir;
    std::unique_ptr<TOvantaMView> view;
};

TEST_F(OvantaMView, FillsTheRootASubFolderAndTheFlatListing) {
    for (bool folderItems : {true, false}) {
        SCOPED_TRACE(folderItems ? "with folder items" : "without folder items");
        const std::string archive = MakeArchive(folderItems);
        // The root: folders (also those the archive lists no item for) and the files at the top.
        Fill(archive, "/");
        EXPECT_EQ(Names(), (std::vector<std::string>{"[Photos]", "[photos]", "notes.txt", "top.jpg"}));
        for (int i = 0; i < view->EntryCount(); ++i)
            if (view->EntryKind(i) == 2 && !folderItems) {
                EXPECT_EQ(view->EntryUserValue(i), -1);
            }
        // A sub-folder through the path, as the tree gives it; letter case counts.
        Fill(archive + "/photos/", "");
        EXPECT_EQ(Names(), (std::vector<std::string>{"[photos/sub]", "photos/a.jpg", "photos/b.JPG"}));
        Fill(archive + "/Photos/", "");
        EXPECT_EQ(Names(), (std::vector<std::string>{"Photos/upper.jpg"}));
        // Flat: every file of every level, no folders, even though folders were asked for.
        Fill(archive, "");
        EXPECT_EQ(Names(), (std::vector<std::string>{"Photos/upper.jpg", "notes.txt", "photos/a.jpg", "photos/b.JPG",
                                                     "photos/sub/c.jpg", "top.jpg"}));
        // Only images; only a custom extension list.
        Fill(archive, "", ovfAllImages);
        EXPECT_EQ(view->EntryCount(), 5);
        view->Clear();
        view->FillFromArchive(archive, "", ovfCustom, "*.txt;*.png", true, ovdtNone, ovdtNone, ovdtFilename, true);
        EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt"}));
    }
}

TEST_F(OvantaMView, FillKeepsItemDataAndTheSelectionRules) {
    const std::string archive = MakeArchive(true);
    Fill(archive, "");
    ASSERT_EQ(view->EntryCount(), 6);
    EXPECT_EQ(view->SelectedIndex(), 0);  // the first entry added to an unselected view
    const auto catalog = TOVArchiveCatalog::Open(archive);
    for (int i = 0; i < view->EntryCount(); ++i) {
        const int item = int(view->EntryUserValue(i));
        EXPECT_EQ(view->EntryFileName(i), archive + "/" + std::string(catalog->ItemPath(item)));
        EXPECT_EQ(view->EntryFileSize(i), catalog->ItemSize(item));
        EXPECT_GT(view->EntryEditDate(i), 40000);  // from the archive, without a file look-up
        EXPECT_EQ(view->EntryBottomText(i), DisplayFileName(view->EntryFileName(i)));
    }
    EXPECT_EQ(view->SortKey(), ovsbFilename);
    EXPECT_EQ(view->SortFlags(), 0);
}

TEST_F(OvantaMView, FillProgressAndErrors) {
    // 4 items of which 2 are pictures: progress 0, 25, 50, 75, then 100 and the end of the work.
    const std::string tree = dir / "p";
    testsupport::Run("mkdir -p '" + tree + "'");
    WriteJpeg(tree + "/1.jpg", 8, 8);
    testsupport::WriteFile(tree + "/2.txt", "x");
    WriteJpeg(tree + "/3.jpg", 8, 8);
    testsupport::WriteFile(tree + "/4.txt", "x");
    ASSERT_EQ(testsupport::Run("zip -q '" + (dir / "p.zip") + "' 1.jpg 2.txt 3.jpg 4.txt", tree), 0);
    std::vector<int> progress;
    int finished = 0;
    view->OnProgress = [&](TOvantaMView&, int percent) { progress.push_back(percent); };
    view->OnFinishWork = [&](TOvantaMView&) { ++finished; };
    view->FillFromArchive(dir / "p.zip", "", ovfAllImages, "", false, ovdtNone, ovdtNone, ovdtFilename, true);
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(view->EntryCount(), 2);
    EXPECT_EQ(view->EntryWidth(0), 8);  // loaded during the fill
    // On demand: no progress at all.
    progress.clear();
    Fill(dir / "p.zip", "");
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(finished, 1);

    // Not an archive path: nothing, silently. A damaged archive: an error, and the view stays usable.
    Fill(dir / "p", "");
    EXPECT_EQ(view->EntryCount(), 0);
    testsupport::WriteFile(dir / "bad.zip", "PK\x03\x04 this is not a zip file at all");
    EXPECT_THROW(Fill(dir / "bad.zip", ""), EOVException);
    EXPECT_FALSE(view->UpdateLocked());
    EXPECT_EQ(view->WorkState(), ovmwIdle);
    Fill(dir / "p.zip", "");
    EXPECT_EQ(view->EntryCount(), 4);
}

TEST_F(OvantaMView, InsertDeleteAndReadFallbacks) {
    for (int i = 0; i < 4; ++i) view->InsertFileEntry(100, "/x/" + std::to_string(i) + ".jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    EXPECT_EQ(view->EntryCount(), 4);
    EXPECT_EQ(view->SelectedIndex(), 0);
    EXPECT_EQ(view->EntryFileName(3), "/x/3.jpg");  // a large index appends
    for (int bad : {-1, 4}) {
        EXPECT_EQ(view->EntryFileName(bad), "");
        EXPECT_EQ(view->EntryFileSize(bad), -1);
        EXPECT_EQ(view->EntryUserValue(bad), -1);
        EXPECT_EQ(view->EntryID(bad), -1);
        EXPECT_EQ(view->EntryWidth(bad), 0);
        EXPECT_EQ(view->EntryCreateDate(bad), 0);
        EXPECT_FALSE(view->EntryChecked(bad));
    }
    // Deleting an entry before the selected one keeps that entry selected.
    view->SetSelectedIndex(2);
    view->DeleteEntry(0);
    EXPECT_EQ(view->SelectedIndex(), 1);
    EXPECT_EQ(view->EntryFileName(1), "/x/2.jpg");
    // Deleting the selected last entry selects the new last one.
    view->SetSelectedIndex(2);
    view->DeleteEntry(2);
    EXPECT_EQ(view->SelectedIndex(), 1);
    // Frame suffixes mark the entry as loaded on demand.
    view->InsertEntry(0, 0);
    view->SetEntryFileName(0, "/x/anim.gif::3");
    EXPECT_TRUE(view->ImageList().Entry(0)->LoadPending);
    // A file outside archives is looked up once for its size and dates.
    testsupport::WriteFile(dir / "plain.jpg", "12345");
    view->InsertFileEntry(0, dir / "plain.jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    EXPECT_GT(view->EntryEditDate(0), 40000);
    EXPECT_EQ(view->EntryFileSize(0), 5);
}

// Without the fixture: a death test's child runs the test again and dies there, and a temporary
// folder it made would stay behind.
TEST(OvantaMViewThreads, EntriesAreChangedOnTheGuiThreadOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TOvantaMView view;
    TOVBrowsing::Of(view);
    view.InsertEntry(0, 0);
    // Nothing guards entries against another thread: a change from one stops the program at once.
    EXPECT_DEATH(std::thread([&] { view.SetEntryUserValue(0, 7); }).join(), "GUI thread");
    EXPECT_DEATH(std::thread([&] { view.InsertEntry(0, 0); }).join(), "GUI thread");
}

TEST_F(OvantaMView, SortThroughTheViewNotifiesOnceAndKeepsThePosition) {
    const char* names[] = {"/z.zip/d.jpg", "/z.zip/b.jpg", "/z.zip/a.jpg", "/z.zip/c.jpg"};
    for (const char* name : names) view->InsertFileEntry(100, name, true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    view->SetEntryFileSize(0, int64_t(6) << 30);
    view->SetEntryFileSize(1, int64_t(5) << 30);
    view->SetEntryFileSize(2, 10);
    view->SetEntryFileSize(3, int64_t(4) << 30);
    view->SetSelectedIndex(1);
    int changed = 0, selection = 0;
    std::vector<TOVUpdateParamsOp> ops;
    view->OnChanged = [&](TOVCustomMView&) { ++changed; };
    view->OnChangedEx = [&](TOVCustomMView&, TOVUpdateParamsOp op, int, int) { ops.push_back(op); };
    view->OnSelectionChanged = [&](TOVCustomMView&) { ++selection; };
    view->Sort(ovsbFileSize, true, true);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ops, std::vector<TOVUpdateParamsOp>{ovpuSwap});
    EXPECT_GE(selection, 1);
    EXPECT_EQ(view->SelectedIndex(), 1);  // the same place, now another entry
    EXPECT_EQ(view->EntryFileName(0), "/z.zip/a.jpg");
    EXPECT_EQ(view->EntryFileName(1), "/z.zip/c.jpg");
    EXPECT_EQ(view->EntryFileName(3), "/z.zip/d.jpg");  // 6 GiB after 5 GiB
    view->Sort(ovsbNone, true, true);  // "Original": leaves the order
    EXPECT_EQ(view->EntryFileName(0), "/z.zip/a.jpg");
    EXPECT_EQ(view->SortKey(), ovsbNone);
}

TEST_F(OvantaMView, TheFilterHidesEntriesFromTheLayout) {
    const char* names[] = {"/z.zip/a.png", "/z.zip/b.jpg", "/z.zip/c.png", "/z.zip/d.jpg", "/z.zip/e.jpg"};
    for (int i = 0; i < 5; ++i) {
        view->InsertFileEntry(i, names[i], true, ovdtNone, ovdtNone, ovdtFilename, false, false);
        view->SetEntryFileSize(i, 100 * (i + 1));
    }
    auto shown = [&] {
        std::string result;
        for (int i = 0; i < view->EntryCount(); ++i)
            if (!view->EntryRect(i).isEmpty()) result += char('a' + i);
        return result;
    };
    struct Case {
        TOVOvantaMViewSortBy field;
        const char* filter;
        const char* shown;
    } cases[] = {
        {ovsbFilenameWithoutPath, "*.png", "ac"},
        {ovsbFilenameWithoutPath, "\"B.JPG\"", "b"},
        {ovsbFilenameWithoutPath, "*", "abcde"},
        {ovsbFileSize, ">=300", "cde"},
        {ovsbFileSize, "<200", "a"},
        {ovsbFileSize, ">lots", "abcde"},  // unreadable: everything matches
        {ovsbFilename, "#0, 3-4", "ade"},
        {ovsbFilename, "#2+", "cde"},
    };
    for (const Case& c : cases) {
        view->SetFilterField(c.field);
        view->SetFilter(c.filter);
        EXPECT_EQ(shown(), c.shown) << c.filter;
    }
    // Hidden entries leave no gap: the shown ones fill the grid in order.
    view->SetFilterField(ovsbFileSize);
    view->SetFilter(">=300");
    EXPECT_EQ(view->ImageList().Entry(2)->Column, 0);
    EXPECT_EQ(view->ImageList().Entry(0)->Row, -1);
    EXPECT_EQ(view->EntryAt(view->EntryRect(2).center().x(), view->EntryRect(2).center().y()), 2);
}

TEST_F(OvantaMView, StylePresetsAndZoom) {
    EXPECT_EQ(view->Metrics().CellWidth, 130);
    EXPECT_EQ(view->HorizBorder(), 4);
    view->AutoAdjustStyle = true;
    view->SetStyle(ovmsFlatAndWide);  // Details keeps the borders
    EXPECT_EQ(view->HorizBorder(), 4);
    EXPECT_EQ(view->GridWidth(), 1);
    EXPECT_EQ(view->DefaultText(ovmtpInfo), ovdtFileCreateDate);
    view->SetStyle(ovmsColumns);
    EXPECT_EQ(view->HorizBorder(), 0);
    EXPECT_EQ(view->Metrics().CellHeight, 24);  // zoom -24: 24 pixels high
    EXPECT_NE(view->ThumbnailOptionsEx() & ovtxOnlyShowIcons, 0u);
    view->SetStyle(ovmsFilenames);
    view->SetStyle(ovmsFlat);
    EXPECT_EQ(view->HorizBorder(), 8);  // borders come back as 8, not the first 4
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_EQ(view->ThumbnailOptionsEx() & ovtxOnlyShowIcons, 0u);
    // The column count another style's zoom kept does not carry over: the grid is as wide as the view.
    EXPECT_EQ(view->Metrics().Columns, view->Metrics().AutomaticColumns);
    EXPECT_GT(view->Metrics().Columns, 1);
}

TEST_F(OvantaMView, TheColumnsHeaderSitsRightAboveTheFirstRowFromTheFirstLayout) {
    for (int i = 0; i < 3; ++i)
        view->InsertFileEntry(i, "/z.zip/p" + std::to_string(i) + ".png", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    view->AutoAdjustStyle = true;
    view->SetStyle(ovmsColumns);
    const QRect first = view->EntryRect(0);
    view->Update();  // a layout with this style's gaps from the start
    EXPECT_EQ(view->EntryRect(0), first) << "a blank row stood between the header and the first entry";
}

TEST_F(OvantaMView, PaintsPicturesStretchedOrAtTheirSizeAndIconsForTheRest) {
    view->ThumbnailDisplayFilter = rfNone;
    view->InsertFileEntry(0, "/z.zip/red.png", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    view->InsertFileEntry(1, "/nowhere/broken.jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    TOVBitmap red;
    red.SetLocation(ovMemory);
    ASSERT_TRUE(red.Allocate(16, 16, TColor(0x0000FF), 255));
    view->SetEntryImage(0, red);
    view->SetEntryFailed(1);
    view->PaintNow();
    const QImage& buffer = view->BackBuffer();
    const QRect cell = view->EntryRect(0);
    const int boxWidth = view->Metrics().BoxWidth, boxHeight = view->Metrics().BoxHeight;
    const QPoint box(cell.left() + view->Metrics().GapLeft, cell.top() + view->Metrics().GapTop);
    // Stretched to the box (98 x 98 in a 118 x 98 box), centred.
    const int side = std::min(boxWidth, boxHeight);
    const int x0 = box.x() + (boxWidth - side) / 2, y0 = box.y() + (boxHeight - side) / 2;
    EXPECT_EQ(buffer.pixel(x0, y0), qRgb(255, 0, 0));
    EXPECT_EQ(buffer.pixel(x0 + side - 1, y0 + side - 1), qRgb(255, 0, 0));
    EXPECT_NE(buffer.pixel(x0 - 1, y0 + side / 2), qRgb(255, 0, 0));
    // Without stretching, 16 x 16 in the middle.
    view->SetThumbnailOptionsEx(view->ThumbnailOptionsEx() & ~uint32_t(ovtxStretchSmallImages));
    view->SetEntryImage(0, red);
    view->PaintNow();
    const int cx = box.x() + (boxWidth - 16) / 2, cy = box.y() + (boxHeight - 16) / 2;
    EXPECT_EQ(view->BackBuffer().pixel(cx, cy), qRgb(255, 0, 0));
    EXPECT_EQ(view->BackBuffer().pixel(cx + 15, cy + 15), qRgb(255, 0, 0));
    EXPECT_NE(view->BackBuffer().pixel(cx - 1, cy), qRgb(255, 0, 0));
    EXPECT_NE(view->BackBuffer().pixel(cx + 16, cy + 16), qRgb(255, 0, 0));
    // The failed entry shows a picture (the broken-picture document), never a blank box.
    const QRect other = view->EntryRect(1);
    const QColor background = view->ThumbnailsBackground.isValid() ? view->ThumbnailsBackground : QColor(view->BackBuffer().pixel(other.left() + 2, other.top() + 2));
    int drawn = 0;
    for (int y = other.top() + 6; y < other.top() + 6 + boxHeight; ++y)
        for (int x = other.left() + 6; x < other.left() + 6 + boxWidth; ++x)
            drawn += QColor(view->BackBuffer().pixel(x, y)) != background ? 1 : 0;
    EXPECT_GT(drawn, boxWidth * boxHeight / 10);
}

TEST_F(OvantaMView, TheDisplayCacheStaysUnderItsByteCap) {
    view->DisplayCacheLimit = 2 << 20;
    TOVBitmap picture;
    picture.SetLocation(ovMemory);
    ASSERT_TRUE(picture.Allocate(260, 200, TColor(0x336699), 255));
    view->LockUpdate();
    for (int i = 0; i < 1200; ++i) view->InsertFileEntry(i, "/z.zip/" + std::to_string(i) + ".jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    view->UnlockUpdate();
    int64_t largestBuffer = 0;
    for (int y = 0; y <= view->MaxViewY(); y += 400) {
        view->SetViewXY(0, y);
        // The visible pictures arrive, as loads would deliver them.
        for (int i = 0; i < view->EntryCount(); ++i) {
            const QRect cell = view->EntryRect(i);
            if (cell.bottom() >= y && cell.top() <= y + view->viewport()->height() &&
                view->ImageList().Entry(i)->CachedImage == kNoStoreHandle)
                view->SetEntryImage(i, picture);
        }
        view->PaintNow();
        largestBuffer = std::max(largestBuffer, view->DisplayCache().BufferBytes());
        ASSERT_LE(view->DisplayCache().LiveBytes(), view->DisplayCacheLimit + (1 << 20));
    }
    EXPECT_LE(largestBuffer, 4 * view->DisplayCacheLimit);
    // The pictures were dropped once their copies existed (fast thumbnails): the store is empty.
    EXPECT_EQ(view->ImageList().Store().Count(), 0);
    // Scrolling back: the copies that were dropped are gone from the entries, not dangling.
    view->SetViewXY(0, 0);
    view->PaintNow();
    for (int i = 0; i < 8; ++i) {
        const TOVStoreHandle cached = view->ImageList().Entry(i)->CachedImage;
        if (cached != kNoStoreHandle) {
            EXPECT_TRUE(view->DisplayCache().IsValid(cached));
        }
    }
}

}  // namespace
