// On-demand loading through the thumbnail engine: every picture lands on its own entry while the
// list is sorted, shrunk and cleared under running loads; a fast scroll loads the final screen;
// ThreadPoolSize 0 loads while painting; failed and encrypted entries get icons and the window
// asks once for the archive; the view can go away in the middle of a long solid-archive item.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "../codecs/jpeg_test_files.h"
#include "archive/archive_catalog.h"
#include "archive/seven_zip_reader.h"
#include "core/file_format_registry.h"
#include "image/file_types.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "archive/password_broker.h"
#include "mview/ovanta_mview.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "thumbnails/kept_previews.h"
#include "thumbnails/thumbnail_stores.h"
#include "view/ovanta_view.h"
#include "shell/browsing.h"

namespace {

class MViewLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        testsupport::ForgetArchives();
        view = std::make_unique<TOvantaMView>();
        TOVBrowsing::Of(*view);
        view->resize(1250, 1250);  // 9 x 9 cells: small archives fit on one screen
        view->show();
        view->SetTextMargin(3);
        view->ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
        view->SetThumbWidth(130);
        view->SetThumbHeight(130);
        view->StoreType = ovtFastThumb;
        view->ThumbnailDisplayFilter = rfFastLinear;
    }
    void TearDown() override { SetPasswordInputQuery(nullptr); }

    // Holds the preview's decodes (those for its whole area) while hold is set; the thumbnails'
    // decodes (for their small box) run. The reader is put back however the test ends.
    struct THeldPreviewDecodes {
        THeldPreviewDecodes() : jpeg(FormatInfoOfType(ftJPEG)), original(jpeg->ReadProc) {
            jpeg->ReadProc = [this](TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress) {
                if (hold && params.DesiredWidth > 200) {
                    ++held;
                    while (hold && !progress.Aborting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                original(stream, bitmap, params, preview, progress);
            };
        }
        ~THeldPreviewDecodes() { jpeg->ReadProc = original; }
        TOVFileFormatInfo* jpeg;
        const TOVReadProc original;
        std::atomic<bool> hold{false};
        std::atomic<int> held{0};
    };
    // A preview as the main window sets it up, attached to the view.
    void AttachPreview(TOvantaView& preview) {
        preview.resize(363, 653);
        preview.show();
        preview.SetAsyncLoading(true);
        preview.ReducedLoads = true;
        preview.SetAutoShrink(true);
        view->SetAttachedOvantaView(&preview);
    }
    // Runs the event loop until the condition holds (or 20 s pass); answers it.
    bool Until(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000) {
            view->PaintNow();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }

    // count pictures named "w<width>.jpg", each <width> x 20 pixels, in a zip (or solid 7z).
    std::string MakeArchive(const std::string& name, int count, int firstWidth, const std::string& options = "") {
        const std::string folder = dir / (name + ".d");
        testsupport::Run("mkdir -p '" + folder + "'");
        for (int i = 0; i < count; ++i) {
            TJpegRecipe recipe;
            recipe.Width = firstWidth + i, recipe.Height = 20;
            testsupport::WriteBytes(folder + "/w" + std::to_string(firstWidth + i) + ".jpg", MakeJpeg(recipe));
        }
        const std::string archive = dir / name;
        const std::string command = ov::ExtractFileExt(name) == ".7z" ? "7z a -bd -ms=on '" + archive + "' . " + options
                                                                     : "zip -q " + options + " '" + archive + "' *.jpg";
        EXPECT_EQ(testsupport::Run(command, folder), 0);
        return archive;
    }

    void Fill(const std::string& archive) {
        view->Clear();
        view->FillFromArchive(archive, "", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
    }

    // Paints and lets results arrive until nothing is pending (or 20 s pass).
    void Settle() {
        QElapsedTimer clock;
        clock.start();
        do {
            view->PaintNow();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        } while ((view->PendingLoads() > 0) && clock.elapsed() < 20000);
        view->PaintNow();
    }

    // Every entry with a picture shows the width its name promises.
    void ExpectOwnPictures(int& loaded) {
        loaded = 0;
        for (int i = 0; i < view->EntryCount(); ++i) {
            const TOVImageInfo* e = view->ImageList().Entry(i);
            if (e->CachedImage == kNoStoreHandle) continue;
            ++loaded;
            const std::string name = LastPathPart(e->FileName);
            EXPECT_EQ(e->OriginalWidth, std::stoi(name.substr(1))) << name;
        }
    }

    testsupport::TempDir dir;
    std::unique_ptr<TOvantaMView> view;
};

TEST_F(MViewLoading, PicturesLandOnTheirOwnEntriesWhileTheListChanges) {
    const std::string archive = MakeArchive("a.zip", 60, 40);
    Fill(archive);
    view->PaintNow();  // the loads start
    view->Sort(ovsbRandom, true, true);
    view->DeleteEntry(3);
    view->DeleteEntry(17);
    view->PaintNow();
    view->Sort(ovsbFilename, false, true);
    view->InsertFileEntry(5, dir / "nothing-here.jpg", true, ovdtNone, ovdtNone, ovdtFilename, false, false);
    Settle();
    int loaded = 0;
    ExpectOwnPictures(loaded);
    EXPECT_EQ(loaded, 58);
    EXPECT_EQ(view->ImageList().Entry(5)->Kind, kEntryIcon);  // the missing file

    // Cleared with loads running: no old picture reaches the new entries.
    const std::string other = MakeArchive("b.zip", 30, 200);
    view->ResetDisplayCaches();
    view->PaintNow();
    Fill(other);
    Settle();
    ExpectOwnPictures(loaded);
    EXPECT_EQ(loaded, 30);
}

TEST_F(MViewLoading, AFastScrollLoadsTheFinalScreen) {
    view->resize(600, 420);
    const std::string archive = MakeArchive("many.zip", 300, 30);
    Fill(archive);
    std::vector<int> order;
    view->OnImageLoaded = [&](TOVCustomMView&, int index) { order.push_back(index); };
    for (int y = 0; y <= view->MaxViewY(); y += 134) {
        view->SetViewXY(0, y);
        view->PaintNow();
    }
    view->SetViewXY(0, view->MaxViewY());
    Settle();
    const QRect screen(view->ViewX(), view->ViewY(), view->viewport()->width(), view->viewport()->height());
    int onScreen = 0;
    for (int i = 0; i < view->EntryCount(); ++i)
        if (view->EntryRect(i).intersects(screen)) {
            ++onScreen;
            EXPECT_NE(view->ImageList().Entry(i)->CachedImage, kNoStoreHandle) << i;
        }
    EXPECT_GT(onScreen, 8);
    // The pages passed on the way were mostly never loaded.
    EXPECT_LT(order.size(), 150u);
}

TEST_F(MViewLoading, ThreadPoolSizeZeroLoadsWhilePainting) {
    const std::string archive = MakeArchive("z.zip", 12, 50);
    view->SetThreadPoolSize(0);
    Fill(archive);
    view->PaintNow();
    EXPECT_EQ(view->Starter(), nullptr);
    EXPECT_EQ(view->PendingLoads(), 0);
    int loaded = 0;
    ExpectOwnPictures(loaded);
    EXPECT_EQ(loaded, 12);
}

TEST_F(MViewLoading, FailedAndEncryptedEntriesGetIconsAndTheWindowAsksOnce) {
    const std::string folder = dir / "mixed";
    testsupport::Run("mkdir -p '" + folder + "'");
    testsupport::WriteFile(folder + "/broken.jpg", "not a jpeg at all");
    testsupport::WriteFile(folder + "/inner.zip", "PK");
    ASSERT_EQ(testsupport::Run("zip -q '" + (dir / "mixed.zip") + "' broken.jpg inner.zip", folder), 0);
    Fill(dir / "mixed.zip");
    Settle();
    for (int i = 0; i < view->EntryCount(); ++i) EXPECT_EQ(view->ImageList().Entry(i)->Kind, kEntryIcon);

    int asked = 0;
    std::string answer;
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        ++asked;
        text = answer;
        return !answer.empty();
    });
    const std::string secret = MakeArchive("secret.zip", 6, 60, "-P swordfish");
    Fill(secret);
    Settle();
    QApplication::processEvents();  // the ask runs from the event loop, never inside a load
    Settle();
    EXPECT_EQ(asked, 1);  // declined once: no more questions for this archive
    for (int i = 0; i < view->EntryCount(); ++i) EXPECT_EQ(view->ImageList().Entry(i)->Kind, kEntryIcon);

    // Given the password, the waiting entries load.
    testsupport::ForgetArchives();
    answer = "swordfish";
    Fill(secret);
    Settle();
    QApplication::processEvents();
    Settle();
    EXPECT_EQ(asked, 2);
    int loaded = 0;
    ExpectOwnPictures(loaded);
    EXPECT_EQ(loaded, 6);
}

TEST_F(MViewLoading, TheViewGoesAwayDuringALongSolidItem) {
    const std::string folder = dir / "solid";
    testsupport::Run("mkdir -p '" + folder + "'");
    TJpegRecipe big;
    big.Width = 3000, big.Height = 2000;
    big.Quality = 100;
    big.Pixel = [](int x, int y, uint8_t* s) { s[0] = uint8_t(x * 7 ^ y * 13), s[1] = uint8_t(x * y), s[2] = uint8_t(x + y * 3); };
    testsupport::WriteBytes(folder + "/a-big.jpg", MakeJpeg(big));
    for (int i = 0; i < 20; ++i) {
        TJpegRecipe small;
        small.Width = 100 + i, small.Height = 20;
        testsupport::WriteBytes(folder + "/w" + std::to_string(100 + i) + ".jpg", MakeJpeg(small));
    }
    ASSERT_EQ(testsupport::Run("7z a -bd -ms=on '" + (dir / "solid.7z") + "' . >/dev/null", folder), 0);
    for (int round = 0; round < 3; ++round) {
        view = std::make_unique<TOvantaMView>();
        TOVBrowsing::Of(*view);
        view->resize(800, 600);
        view->show();
        view->StoreType = ovtFastThumb;
        Fill(dir / "solid.7z");
        view->PaintNow();
        // Nothing comes back before the event loop runs: the view goes with its loads in flight.
        EXPECT_GT(view->PendingLoads(), 0);
        if (round > 0) QApplication::processEvents();
        view.reset();  // the engine stops and joins before anything it feeds is freed
    }
}

}  // namespace

TEST_F(MViewLoading, EntriesWhoseNamesSayTheyAreNoPicturesAreNeverRead) {
    const std::string archive = MakeArchive("mixed.zip", 1, 40);
    const std::string folder = dir / "mixed.zip.d";
    testsupport::WriteFile(folder + "/clip.mp4", std::string(4 << 20, 'v'));
    testsupport::WriteFile(folder + "/notes.txt", "notes");
    testsupport::WriteFile(folder + "/data", std::string(4 << 20, 'd'));  // says nothing, and is no picture
    testsupport::Run("cp w40.jpg picture && zip -q -0 '" + archive + "' clip.mp4 notes.txt data picture", folder);
    Fill(archive);
    Settle();
    std::map<std::string, int> kinds;
    for (int i = 0; i < view->EntryCount(); ++i)
        kinds[ov::ExtractFileName(view->EntryFileName(i))] = view->ImageList().Entry(i)->Kind;
    EXPECT_EQ(kinds["clip.mp4"], kEntryIcon);
    EXPECT_EQ(kinds["notes.txt"], kEntryIcon);
    EXPECT_EQ(kinds["w40.jpg"], kEntryImage);  // its picture arrived
    EXPECT_EQ(kinds["picture"], kEntryImage);  // a name that says nothing: told by its content
    EXPECT_EQ(kinds["data"], kEntryIcon);
    for (int i = 0; i < view->EntryCount(); ++i) {
        if (ov::ExtractFileName(view->EntryFileName(i)) != "clip.mp4") continue;
        EXPECT_EQ(view->ImageList().Entry(i)->CachedImage, kNoStoreHandle);  // its icon, never a decode
    }
}

// Two items of one name (zip allows it): each entry shows its own picture, in its cell and in
// the preview.
TEST_F(MViewLoading, TwoItemsOfOneNameShowTheirOwnPictures) {
    testsupport::ZipBuilder zip;
    for (int width : {41, 57}) {
        TJpegRecipe recipe;
        recipe.Width = width, recipe.Height = 20;
        const TBytes bytes = MakeJpeg(recipe);
        zip.AddStored("same.jpg", std::string(bytes.begin(), bytes.end()));
    }
    zip.Save(dir / "twins.zip");
    Fill(dir / "twins.zip");
    Settle();
    ASSERT_EQ(view->EntryCount(), 2);
    EXPECT_EQ(view->EntryOriginalWidth(0), 41);
    EXPECT_EQ(view->EntryOriginalWidth(1), 57);
    TOvantaView preview;
    view->StoreType = ovtThumb;  // the preview loads the item itself
    view->SetAttachedOvantaView(&preview);
    view->SetSelectedIndex(1);
    view->UpdateAttachedNow();
    preview.WaitLoading();
    EXPECT_EQ(preview.IOBitmap()->Width(), 57);
    view->SetSelectedIndex(0);
    view->UpdateAttachedNow();
    preview.WaitLoading();
    EXPECT_EQ(preview.IOBitmap()->Width(), 41);
    view->SetAttachedOvantaView(nullptr);
}

// The thumbnails and the preview fail for the same password at once: one question, and once it
// is declined neither asks again until the archive is opened again.
// The answer to the one question serves both askers: given, the preview and the thumbnails show
// their pictures (an asker that did not wait for the open question would take it for a decline).
TEST_F(MViewLoading, ThePreviewAndTheThumbnailsShareOnePasswordQuestion) {
    SetLastGoodPassword("");
    int asked = 0;
    bool joined = false;
    std::string secret;
    TOvantaView preview;
    preview.SetAsyncLoading(true);
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        ++asked;
        // The thumbnails asked; the preview's load starts now and fails while the question is
        // open. A modal box runs the event loop: that failure arrives, and its asker waits for
        // this answer instead of asking or giving up.
        view->SetAttachedOvantaView(&preview);
        QElapsedTimer open;
        open.start();
        while (!joined && open.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            joined = TOVPasswordBroker::Instance().Waiting(secret) > 0;
        }
        text = "swordfish";
        return true;
    });
    secret = MakeArchive("shared.zip", 4, 60, "-P swordfish");
    view->PreviewDelayMs = 0;
    Fill(secret);
    for (int round = 0; round < 3; ++round) {
        Settle();
        preview.WaitLoading();
        QApplication::processEvents();
    }
    EXPECT_TRUE(joined);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(preview.GetOVBitmap()->Width(), 60);
    int loaded = 0;
    ExpectOwnPictures(loaded);
    EXPECT_EQ(loaded, 4);
    view->SetAttachedOvantaView(nullptr);
    SetPasswordInputQuery(nullptr);
}

// Entries whose pictures failed for want of the password are marked (a lock), and asking again
// for one of them brings the question back although it was declined; given, they load.
TEST_F(MViewLoading, LockedEntriesAreMarkedAndAskingAgainBringsTheQuestionBack) {
    int asked = 0;
    std::string answer;
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        ++asked;
        text = answer;
        return !answer.empty();
    });
    const std::string secret = MakeArchive("locked.zip", 3, 60, "-P swordfish");
    Fill(secret);
    Settle();
    QApplication::processEvents();
    Settle();
    ASSERT_EQ(asked, 1);  // declined
    for (int i = 0; i < view->EntryCount(); ++i) EXPECT_TRUE(view->EntryLocked(i)) << i;

    answer = "swordfish";
    view->AskPasswordAgain(0);
    Settle();
    QApplication::processEvents();
    Settle();
    EXPECT_EQ(asked, 2);
    int loaded = 0;
    ExpectOwnPictures(loaded);
    EXPECT_EQ(loaded, 3);
    for (int i = 0; i < view->EntryCount(); ++i) EXPECT_FALSE(view->EntryLocked(i)) << i;
}

// A picture chosen while the preview is idle loads at once, and while its decode runs the
// preview shows the entry's thumbnail; the decoded picture then takes its place.
TEST_F(MViewLoading, ThePreviewShowsTheThumbnailWhileThePictureIsDecoded) {
    const std::string archive = MakeArchive("stand.zip", 3, 300);
    THeldPreviewDecodes decodes;
    decodes.hold = true;
    TOvantaView preview;
    AttachPreview(preview);
    view->PreviewDelayMs = 60 * 1000;  // only a quiet start may load at once
    Fill(archive);
    view->SetSelectedIndex(0);
    EXPECT_FALSE(view->PreviewUpdatePending());
    ASSERT_TRUE(Until([&] { return decodes.held == 1; }));
    EXPECT_TRUE(Until([&] { return preview.ShowingStandIn(); }));
    EXPECT_TRUE(preview.LoadRunning());
    decodes.hold = false;
    EXPECT_TRUE(Until([&] { return !preview.LoadRunning(); }));
    QApplication::processEvents();
    EXPECT_FALSE(preview.ShowingStandIn());
    EXPECT_EQ(preview.GetOVBitmap()->Width(), 300);
    view->SetAttachedOvantaView(nullptr);
}

// A picture the preview showed is kept; shown again (another visit), it stands in at once, sharp,
// while the item is read and decoded again.
TEST_F(MViewLoading, APictureShownBeforeStandsInFromWhatWasKept) {
    const std::string archive = MakeArchive("kept.zip", 2, 300);
    const auto stores = std::make_shared<TOVThumbnailStores>(std::make_shared<TOVThumbnailCache>(dir / "cache"), nullptr);
    TOVThumbnailStores::SetShared(stores);
    struct TUnshare {
        ~TUnshare() { TOVThumbnailStores::SetShared(nullptr); }
    } unshare;
    THeldPreviewDecodes decodes;
    TOvantaView preview;
    AttachPreview(preview);
    // First showing: decoded, then kept.
    Fill(archive);
    view->SetSelectedIndex(0);
    ASSERT_TRUE(Until([&] { return !preview.LoadRunning() && preview.GetOVBitmap()->Width() == 300; }));
    EXPECT_FALSE(view->PreviewShowsKeptPicture());
    TOVKeptPreviews probe;
    const auto catalog = TOVArchiveCatalog::Open(archive);
    const TOVPreviewSubject item{{catalog, catalog->IndexOfPath("w300.jpg")}, {}};
    ASSERT_TRUE(Until([&] {
        std::atomic<int> found{0};
        probe.Find(item, false, [&](std::shared_ptr<const TOVBitmap> picture, int, int) { found = picture ? 1 : 2; });
        probe.Flush();
        return found == 1;
    }));
    // Shown again with its decode held: the kept picture stands in.
    view->SetSelectedIndex(1);
    ASSERT_TRUE(Until([&] { return !preview.LoadRunning(); }));
    decodes.hold = true;
    view->SetSelectedIndex(0);
    ASSERT_TRUE(Until([&] { return decodes.held == 1 && view->PreviewShowsKeptPicture() && preview.ShowingStandIn(); }));
    decodes.hold = false;
    ASSERT_TRUE(Until([&] { return !preview.LoadRunning(); }));
    EXPECT_EQ(preview.GetOVBitmap()->Width(), 300);
    view->SetAttachedOvantaView(nullptr);
}

// A photo's EXIF thumbnail serves the grid when it covers the box, in an archive and on disk alike:
// the picture is blue and its thumbnail red, so the colour on screen tells which was read.
TEST_F(MViewLoading, APhotosEmbeddedThumbnailServesTheGrid) {
    TJpegRecipe thumb;
    thumb.Width = 160, thumb.Height = 120;
    thumb.Pixel = [](int, int, uint8_t* rgb) { rgb[0] = 255, rgb[1] = 0, rgb[2] = 0; };
    TExifRecipe exif;
    exif.Thumbnail = MakeJpeg(thumb);
    TJpegRecipe photo;
    photo.Width = 800, photo.Height = 600;
    photo.Pixel = [](int, int, uint8_t* rgb) { rgb[0] = 0, rgb[1] = 0, rgb[2] = 255; };
    photo.Markers = {{JPEG_APP0 + 1, MakeExifSegment(exif)}};
    testsupport::Run("mkdir -p '" + dir / "photos" + "'");
    testsupport::WriteBytes(dir / "photos/photo.jpg", MakeJpeg(photo));
    ASSERT_EQ(testsupport::Run("zip -q ../photos.zip photo.jpg", dir / "photos"), 0);
    for (const bool archive : {true, false}) {
        SCOPED_TRACE(archive ? "in a zip" : "on disk");
        view->Clear();
        if (archive) {
            Fill(dir / "photos.zip");
        } else {
            view->FillFromFolder(dir / "photos", false, ovdtNone, ovdtNone, ovdtFilename);
            QElapsedTimer clock;
            clock.start();
            while (view->FolderListingRunning() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Settle();
        ASSERT_EQ(view->EntryCount(), 1);
        ASSERT_EQ(view->EntryOriginalWidth(0), 800);
        const QImage screen = view->viewport()->grab().toImage();
        const QRect cell = view->EntryRect(0);
        const QColor middle = screen.pixelColor(cell.center().x(), cell.top() + cell.height() * 2 / 5);
        EXPECT_GT(middle.red(), 200);
        EXPECT_LT(middle.blue(), 60);
    }
}
