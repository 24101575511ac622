// The single-image view as a widget (offscreen): threaded loads and the order of their
// notifications, a second load while one runs, destruction during a load, a reader that raises,
// the automatic fit and its suspension, the zoom limit, the wheel, Blank.
#include "view/ovanta_view.h"
#include "ovanta_view_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWheelEvent>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "../codecs/gif_test_files.h"
#include "../codecs/jpeg_test_files.h"
#include "archive/archive_catalog.h"
#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "codecs/builtin_codecs.h"
#include "archive/seven_zip_reader.h"
#include "codecs/jpeg_reader.h"
#include "core/global_settings.h"
#include "image/file_types.h"
#include "image/progress_rec.h"
#include "support/archive_loading.h"
#include "support/test_support.h"




TEST_F(OvantaView, AThreadedLoadReturnsAtOnceAndNotifiesInOrderOnTheGuiThread) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(800, 600));
    view->SetAsyncLoading(true);
    Record();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    EXPECT_TRUE(events.empty());  // nothing runs in the caller's stack
    Until([&] { return finished == 1; });
    // The reader's own progress may come between the beginning and the picture.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), "notify 0");
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{"loaded", "notify 1", "progress 100", "finish"}));
    EXPECT_EQ(view->GetOVBitmap()->Width(), 800);
    EXPECT_NEAR(view->Zoom(), view->FitZoom(), 1e-9);  // fitted: larger than the pane

    // A second request while one runs starts after it; both complete.
    testsupport::WriteBytes(dir / "b.jpg", Jpeg(300, 200));
    events.clear();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "b.jpg"));
    Until([&] { return finished == 3; });
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "loaded"), 2);
    EXPECT_EQ(view->GetOVBitmap()->Width(), 300);
    EXPECT_EQ(view->Zoom(), 100);  // smaller than the pane: natural size
}

TEST_F(OvantaView, AnArchiveEntryLoadsOnTheLoaderThreadAndAReaderErrorStillEndsTheWork) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(640, 480));
    TBytes lossless = Jpeg(64, 48);
    for (size_t i = 2; i + 1 < lossless.size(); ++i)
        if (lossless[i] == 0xFF && lossless[i + 1] == 0xC0) {
            lossless[i + 1] = 0xC3;
            break;
        }
    testsupport::WriteBytes(dir / "odd.jpg", lossless);
    ASSERT_EQ(testsupport::Run("zip -q -0 p.zip a.jpg odd.jpg", dir.Path()), 0);
    view->SetAsyncLoading(true);
    Record();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "p.zip/odd.jpg"));  // raises on the loader thread
    Until([&] { return finished == 1; });
    EXPECT_TRUE(view->IO().Aborting());
    EXPECT_EQ(events, (std::vector<std::string>{"notify 0", "loaded", "notify 1", "progress 100", "finish"}));
    events.clear();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "p.zip/a.jpg"));
    Until([&] { return finished == 2; });
    EXPECT_FALSE(view->IO().Aborting());
    EXPECT_EQ(view->GetOVBitmap()->Width(), 640);
    // What escapes a load on the loader thread (a file that cannot be opened, asked for as a
    // kind) ends it as failed with the reason it raised.
    ASSERT_TRUE(view->IO().LoadFromFileAs(dir / "gone.bmp", ftBMP));
    Until([&] { return finished == 3; });
    EXPECT_EQ(finished, 3);
    EXPECT_TRUE(view->IO().Aborting());
    EXPECT_NE(view->IO().LastError().find("gone.bmp"), std::string::npos) << view->IO().LastError();
}

TEST_F(OvantaView, DestroyedDuringALoadItWaitsAndHearsNothingAfter) {
    testsupport::WriteBytes(dir / "big.jpg", Jpeg(3000, 2000));
    for (int round = 0; round < 3; ++round) {
        auto doomed = std::make_unique<TOvantaView>();
        doomed->SetAsyncLoading(true);
        bool heard = false;
        doomed->OnFinishWork = [&](TOvantaIO&) { heard = true; };
        ASSERT_TRUE(doomed->IO().LoadFromFile(dir / "big.jpg"));
        doomed.reset();
        heard = false;
        QApplication::processEvents();
        EXPECT_FALSE(heard);
    }
}

TEST_F(OvantaView, AnExplicitZoomSuspendsTheFitUntilTheNextPicture) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(1600, 1200));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    const double fitted = view->Zoom();
    EXPECT_NEAR(fitted, view->FitZoom(), 1e-9);
    // A wheel notch towards the user zooms in by 8 % of the zoom, about the centre.
    QWheelEvent towards(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &towards);
    EXPECT_NEAR(view->Zoom(), fitted + std::max(RoundHalfEven(fitted * 8 / 100), 1), 1e-9);
    // Touchpad fractions add up to one notch.
    const double before = view->Zoom();
    for (int i = 0; i < 2; ++i) {
        QWheelEvent half(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 60), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &half);
    }
    EXPECT_LT(view->Zoom(), before);
    const double zoomed = view->Zoom();
    view->resize(300, 500);
    QApplication::processEvents();
    EXPECT_EQ(view->Zoom(), zoomed);  // resizing does not re-fit
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    EXPECT_NEAR(view->Zoom(), view->FitZoom(), 1e-9);  // the next picture does
}

TEST_F(OvantaView, ZoomIsLimitedAndOnlyTheVisiblePartIsPainted) {
    TOVBitmap* picture = view->GetOVBitmap();
    ASSERT_TRUE(picture->Allocate(6000, 4000, ov24RGB));
    view->ImageChange(0);
    view->Update();
    view->SetZoom(400);
    view->SetViewXY(12000, 8000);
    view->Paint();
    EXPECT_EQ(view->Zoom(), 400);
    EXPECT_EQ(view->Geometry().ColumnOfScreen().size(), size_t(view->viewport()->width()));
    EXPECT_EQ(view->BackBuffer().size(), view->viewport()->size());
    view->SetZoom(1e12);
    EXPECT_LE(view->Zoom() * 6000 / 100, double(1 << 30));
    view->Paint();  // would need terabytes if the zoomed picture were made
}

TEST_F(OvantaView, BlankShowsOnlyTheBackgroundAndKeepsTheZoom) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(200, 100));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    view->SetZoom(150);
    view->SetBackground(0x0000FF);  // red
    view->Blank();
    view->Paint();
    EXPECT_EQ(view->Zoom(), 150);
    const QImage& shown = view->BackBuffer();
    for (const QPoint at : {QPoint(0, 0), QPoint(shown.width() / 2, shown.height() / 2), QPoint(shown.width() - 1, 10)})
        EXPECT_EQ(shown.pixel(at), qRgb(255, 0, 0));
}

TEST(ButtonMetrics, SizesAt96And144DotsPerInch) {
    const TOVButtonMetrics at96 = ButtonMetrics(25, 40, 1.0);
    EXPECT_EQ(std::vector<int>({at96.a, at96.b, at96.h, at96.S, at96.m}), std::vector<int>({25, 40, 12, 40, 19}));
    const TOVButtonMetrics at144 = ButtonMetrics(25, 40, 1.5);
    EXPECT_EQ(std::vector<int>({at144.a, at144.b, at144.h, at144.S, at144.m}), std::vector<int>({38, 60, 19, 61, 28}));
}

TEST_F(OvantaView, ButtonStripsHintsAndTheZoomToggle) {
    view->SetBorderStyle(bsNone);
    view->resize(400, 300);
    QApplication::processEvents();
    view->SetShowButtons(15);
    TOVButtonInteraction& buttons = view->ButtonInteraction();
    buttons.AutoHide = true;
    TOVVButton hit = ovbtNext;
    EXPECT_TRUE(buttons.ButtonAtPos(76, 150, hit));
    EXPECT_EQ(hit, ovbtPrevious);
    EXPECT_FALSE(buttons.ButtonAtPos(77, 150, hit));
    EXPECT_TRUE(buttons.ButtonAtPos(400 - 76, 10, hit));
    EXPECT_EQ(hit, ovbtNext);
    EXPECT_TRUE(buttons.ButtonAtPos(400 - 76, 300 - 76, hit));
    EXPECT_TRUE(hit == ovbtZoomIn || hit == ovbtZoomOut);

    // Hovering: the hot strip and its hint; leaving clears both.
    EXPECT_TRUE(buttons.MouseMove(10, 150));
    EXPECT_EQ(buttons.HotButton, ovbtPrevious);
    EXPECT_EQ(view->InteractionHintText(), "Previous");
    EXPECT_EQ(view->InteractionHintPoint(), QPoint(40 + 12, (300 - 50) / 2 - 50));
    EXPECT_FALSE(buttons.MouseMove(200, 150));
    EXPECT_EQ(buttons.HotButton, -1);
    EXPECT_TRUE(buttons.MouseMove(390, 150));
    EXPECT_EQ(view->InteractionHintText(), "Next");
    buttons.MouseLeave();
    EXPECT_EQ(buttons.HotButton, -1);
    EXPECT_TRUE(view->InteractionHintText().empty());
    view->OnButtonState = [](TOvantaView&, TOVVButton button, bool&, bool& enabled) { enabled = button != ovbtPrevious; };
    EXPECT_FALSE(buttons.ButtonAtPos(10, 150, hit));  // disabled: no hit
    view->OnButtonState = nullptr;

    // The zoom button toggles between the fit and 100 %.
    testsupport::WriteBytes(dir / "big.jpg", Jpeg(1600, 1200));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.jpg"));
    ASSERT_TRUE(buttons.ShowsZoomIn());
    buttons.ClickButton(ovbtZoomIn, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_FALSE(buttons.ShowsZoomIn());
    buttons.ClickButton(ovbtZoomOut, Qt::LeftButton, Qt::NoModifier);
    EXPECT_NEAR(view->Zoom(), view->FitZoom(), 1e-9);
    // An OnButtonClick that leaves Handled set stops every default action.
    view->OnButtonClick = [](TOvantaView&, TOVVButton, Qt::MouseButton, Qt::KeyboardModifiers, bool&) {};
    buttons.ClickButton(ovbtZoomIn, Qt::LeftButton, Qt::NoModifier);
    EXPECT_NEAR(view->Zoom(), view->FitZoom(), 1e-9);
}

TEST_F(OvantaView, KeysAndButtonsStepThroughTheFramesOfAnAnimation) {
    const std::vector<TGifColour> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    testsupport::WriteBytes(dir / "anim.gif", TGifWriter(4, 4, colours)
                                                  .Indices(0, 0, 4, 4, TBytes(16, 1))
                                                  .Indices(0, 0, 4, 4, TBytes(16, 2))
                                                  .Indices(0, 0, 4, 4, TBytes(16, 3))
                                                  .Finish());
    // An empty list steps nowhere, and a step that stays where it is loads nothing.
    EXPECT_EQ(view->IO().Seek(ovioSeekNext), -1);
    EXPECT_EQ(view->IO().Seek(ovioSeekLast), -1);
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "anim.gif"));
    ASSERT_EQ(view->IO().Params().ImageCount, 3);
    EXPECT_EQ(view->IO().Seek(ovioSeekPrior), 0);

    view->SetShowButtons(15);
    auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        return view->IO().Params().ImageIndex;
    };
    auto blueOf = [&] { return view->GetOVBitmap()->ScanLine(0)[0]; };
    EXPECT_EQ(press(Qt::Key_PageDown), 1);
    EXPECT_EQ(press(Qt::Key_End), 2);
    EXPECT_EQ(blueOf(), 255);  // the third frame is blue
    EXPECT_EQ(press(Qt::Key_PageUp), 1);
    EXPECT_EQ(press(Qt::Key_Home), 0);
    view->SetShowButtons(0);
    EXPECT_EQ(press(Qt::Key_PageDown), 0);  // no buttons: the keys do nothing
}

TEST_F(OvantaView, AnEncryptedEntryIsAskedForOnceOnTheGuiThreadAndLoadedAgain) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(320, 240));
    ASSERT_EQ(testsupport::Run("7z a -tzip -pSECRET locked.zip a.jpg && 7z a -tzip -pOTHER other.zip a.jpg", dir.Path()), 0);
    SetLastGoodPassword("");
    std::string answer = "SECRET";
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        ++prompts;
        text = answer;
        return !answer.empty();
    });
    view->SetAsyncLoading(true);
    Record();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "locked.zip/a.jpg"));
    Until([&] { return finished == 2; });  // the failed load and the one after the password
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(view->GetOVBitmap()->Width(), 320);

    answer.clear();  // the user declines: no loop
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "other.zip/a.jpg"));
    Until([&] { return finished == 3; });
    EXPECT_EQ(finished, 3);
    QApplication::processEvents();
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(view->IO().LastError(), kWrongPassword);  // the password that worked before was tried
    SetPasswordInputQuery(nullptr);
}

// The picture was blanked (the grid's selection moved to a folder) before its load's want of a
// password reached the GUI thread: nobody is asked, and the old picture never comes back.
TEST_F(OvantaView, ALoadBlankedBeforeItsPasswordFailureArrivedAsksNobody) {
    LockedArchiveLoads("locked.zip");
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "locked.zip/a.jpg"));
    view->WaitLoading();  // failed on its thread; the GUI thread has not heard of it yet
    ASSERT_EQ(finished, 0);
    view->Blank();
    Until([&] { return finished == 1; });
    QApplication::processEvents();
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(view->GetOVBitmap()->Width(), 1);
}

TEST_F(OvantaView, ScrollBarStepsMoveByZoomedPixelsAndPages) {
    testsupport::WriteBytes(dir / "wide.jpg", Jpeg(2000, 1500));
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "wide.jpg"));
    view->SetZoom(300);
    QApplication::processEvents();
    QScrollBar* bar = view->horizontalScrollBar();
    const int before = view->ViewX();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_NEAR(view->ViewX() - before, 3, 1);  // one image pixel at 300 %
    const int afterLine = view->ViewX();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_NEAR(view->ViewX() - afterLine, view->Geometry().AreaWidth(), 2);  // one area
}

TEST_F(OvantaView, ALargePictureShownSmallLooksAsPaintedFromItself) {
    // 3000 x 2000 of smooth colours, fitted into the pane: painted from its reduced copies, it
    // must look as when painted from every pixel.
    TJpegRecipe recipe;
    recipe.Width = 3000, recipe.Height = 2000;
    recipe.Pixel = [](int x, int y, uint8_t* rgb) {
        for (int k = 0; k < 3; ++k) rgb[k] = uint8_t(128 + 100 * std::sin(x / (90.0 + 40 * k)) * std::cos(y / 70.0));
    };
    testsupport::WriteBytes(dir / "big.jpg", MakeJpeg(recipe));
    view->SetZoomFilter(rfFastLinear);
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.jpg"));
    for (double zoom : {0.0, 30.0, 60.0}) {
        SCOPED_TRACE(zoom);
        if (zoom > 0) view->SetZoom(zoom);
        view->Update();
        view->viewport()->repaint();
        view->Paint();
        const QImage fromCopies = view->BackBuffer().copy();
        view->GetOVBitmap();  // the caller may change the pixels: the copies are dropped
        view->ImageChange(zoom > 0 ? 1 : 0);
        view->Update();
        view->Paint();
        const QImage direct = view->BackBuffer();
        ASSERT_EQ(fromCopies.size(), direct.size());
        int worst = 0;
        for (int y = 0; y < direct.height(); y += 7)
            for (int x = 0; x < direct.width(); x += 7) {
                const QRgb a = fromCopies.pixel(x, y), b = direct.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 16);
        // Loaded again: the copies are there again for the next round.
        ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.jpg"));
    }
}

TEST_F(OvantaView, WhileALoadRunsTheViewGoesOnAndANewLoadStopsIt) {
    testsupport::WriteBytes(dir / "a.jpg", Jpeg(320, 240));
    testsupport::WriteBytes(dir / "held.bmp", TBytes(64, 0));
    view->SetAsyncLoading(true);
    Record();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    Until([&] { return finished == 1; });
    view->Paint();
    const QRgb before = view->BackBuffer().pixel(view->BackBuffer().width() / 2, view->BackBuffer().height() / 2);

    // A reader held inside its decode until the test lets it go (or the load is stopped).
    TOVFileFormatInfo* bmp = FormatInfoOfType(ftBMP);
    const TOVReadProc original = bmp->ReadProc;
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::atomic<int> entered{0}, stopped{0};
    bmp->ReadProc = [&](TOVStream&, TOVBitmap& bitmap, TIOParams&, bool, TProgressRec& progress) {
        ++entered;
        std::unique_lock held(lock);
        while (!release && !progress.Aborting()) wake.wait_for(held, std::chrono::milliseconds(1));
        if (progress.Aborting()) {
            ++stopped;
            return;
        }
        bitmap.Allocate(100, 50, ov24RGB);
    };
    ASSERT_TRUE(view->IO().LoadFromFileAs(dir / "held.bmp", ftBMP));
    Until([&] { return entered == 1; });
    // Painting, zooming and resizing do not wait for the held decode: what was shown stays.
    view->SetZoom(200);
    view->Update();
    view->Paint();
    EXPECT_EQ(view->BackBuffer().pixel(view->BackBuffer().width() / 2, view->BackBuffer().height() / 2), before);
    EXPECT_EQ(view->IO().RunningLoaderThreads(), 1);
    // A new picture stops the held one (its reader sees the stop) instead of waiting for it.
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "a.jpg"));
    EXPECT_EQ(stopped, 1);
    Until([&] { return view->IO().RunningLoaderThreads() == 0 && finished == 3; });
    EXPECT_EQ(view->GetOVBitmap()->Width(), 320);
    EXPECT_NEAR(view->Zoom(), 100, 1e-9);  // the new picture is fitted (it fits at 100 %)

    // Released, a held load completes and its picture shows.
    ASSERT_TRUE(view->IO().LoadFromFileAs(dir / "held.bmp", ftBMP));
    Until([&] { return entered == 2; });
    {
        std::lock_guard held(lock);
        release = true;
    }
    Until([&] { return view->IO().RunningLoaderThreads() == 0 && finished == 4; });
    EXPECT_EQ(view->GetOVBitmap()->Width(), 100);
    bmp->ReadProc = original;
}

TEST_F(OvantaView, AReducedLoadShowsTheLargePictureForTheAreaAndZoomingPastItLoadsItInFull) {
    // Left half dark, right half light, so that the centre can be found again.
    TJpegRecipe recipe;
    recipe.Width = 3000, recipe.Height = 2000;
    recipe.Pixel = [](int x, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = x < 1500 ? 30 : 220; };
    testsupport::WriteBytes(dir / "big.jpg", MakeJpeg(recipe));
    testsupport::WriteBytes(dir / "small.jpg", Jpeg(300, 200));
    view->SetAsyncLoading(true);
    view->ReducedLoads = true;
    Record();
    const auto settled = [&] { return !view->LoadRunning() && view->Geometry().ImageWidth > 1; };
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.jpg"));
    Until([&] { return finished == 1 && settled(); });
    // Decoded at the DCT scale that still covers the fitted picture, not at 3000 x 2000.
    const int reduced = view->Geometry().ImageWidth;
    EXPECT_LT(reduced, 3000 / 4);
    EXPECT_GE(reduced, int(std::floor(view->FitZoom() * 3000 / 100 * reduced / 3000.0)));
    EXPECT_NEAR(view->Reduction(), 3000.0 / reduced, 1e-9);
    EXPECT_LE(view->Zoom(), 100);

    // "1" asks for the picture's own pixels: it is loaded in full and shown at 100 % about the
    // same centre (the border between the halves).
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &one);
    const auto centredAgain = [&] { return std::abs(view->XScr2Bmp(view->viewport()->width() / 2) - 1500) <= 4; };
    Until([&] { return finished == 2 && settled() && view->Reduction() == 1 && centredAgain(); });
    EXPECT_EQ(view->Geometry().ImageWidth, 3000);
    EXPECT_EQ(view->Zoom(), 100);
    EXPECT_NEAR(view->XScr2Bmp(view->viewport()->width() / 2), 1500, 4);

    // The next picture is reduced again when it is large, and a small one is shown as it is.
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "small.jpg"));
    Until([&] { return finished == 3 && settled(); });
    EXPECT_EQ(view->Geometry().ImageWidth, 300);
    EXPECT_EQ(view->Reduction(), 1);
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.jpg"));
    Until([&] { return finished == 4 && settled(); });
    EXPECT_EQ(view->Geometry().ImageWidth, reduced);
    // An archive's item alike.
    ASSERT_EQ(testsupport::Run("zip -q -0 big.zip big.jpg", dir.Path()), 0);
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.zip/big.jpg"));
    Until([&] { return finished == 5 && settled(); });
    EXPECT_EQ(view->Geometry().ImageWidth, reduced);
}

// While a load runs, a stand-in (the picture's thumbnail) shows fitted as the picture will be;
// the picture replaces it, and a stand-in with no load running is not shown.
TEST_F(OvantaView, AStandInShowsWhileTheLoadRunsAndThePictureReplacesIt) {
    testsupport::WriteBytes(dir / "held.bmp", TBytes(64, 0));
    view->SetAsyncLoading(true);
    Record();
    TOVFileFormatInfo* bmp = FormatInfoOfType(ftBMP);
    const TOVReadProc original = bmp->ReadProc;
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    std::atomic<int> entered{0};
    bmp->ReadProc = [&](TOVStream&, TOVBitmap& bitmap, TIOParams&, bool, TProgressRec& progress) {
        ++entered;
        std::unique_lock held(lock);
        while (!release && !progress.Aborting()) wake.wait_for(held, std::chrono::milliseconds(1));
        if (progress.Aborting()) return;
        bitmap.Allocate(400, 300, ov24RGB);
        for (int y = 0; y < 300; ++y) std::fill_n(bitmap.ScanLine(y), 400 * 3, uint8_t(0xFF));  // white
    };
    QImage thumbnail(40, 30, QImage::Format_RGB32);
    thumbnail.fill(Qt::green);
    view->ShowStandIn(thumbnail, QSize(4000, 3000));
    EXPECT_FALSE(view->ShowingStandIn());  // no load runs

    ASSERT_TRUE(view->IO().LoadFromFileAs(dir / "held.bmp", ftBMP));
    Until([&] { return entered == 1; });
    view->ShowStandIn(thumbnail, QSize(4000, 3000));
    EXPECT_TRUE(view->ShowingStandIn());
    view->Paint();
    const QImage& screen = view->BackBuffer();
    const int middle = screen.height() / 2;
    // Fitted to the width at 4:3 and centred: green in the middle, the background above it.
    EXPECT_EQ(QColor(screen.pixel(screen.width() / 2, middle)), QColor(Qt::green));
    EXPECT_EQ(QColor(screen.pixel(2, middle)), QColor(Qt::green));
    EXPECT_NE(QColor(screen.pixel(screen.width() / 2, middle - screen.width() * 3 / 8 - 4)), QColor(Qt::green));
    {
        std::lock_guard held(lock);
        release = true;
    }
    Until([&] { return view->IO().RunningLoaderThreads() == 0 && finished == 1; });
    EXPECT_FALSE(view->ShowingStandIn());
    view->Paint();
    EXPECT_EQ(QColor(view->BackBuffer().pixel(view->BackBuffer().width() / 2, middle)), QColor(Qt::white));
    bmp->ReadProc = original;
}

// A password given while the preview's load was failing for want of it (the thumbnails asked and
// got it) is tried at once: the late failure names the generation it came from, and asks nothing.
TEST_F(OvantaView, ALoadThatFailedBeforeAPasswordWasGivenRetriesWithoutAsking) {
    LockedArchiveLoads("late.zip");
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "late.zip/a.jpg"));
    view->WaitLoading();  // failed; its end waits in the event queue
    ASSERT_FALSE(view->IO().PasswordRequiredFor().Empty());
    TOVArchiveCatalog::Open(dir / "late.zip")->SetPassword("SECRET");  // given elsewhere meanwhile
    Until([&] { return finished == 2; });
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(view->GetOVBitmap()->Width(), 320);
}

// A view that grew after a reduced load (full screen opening) shows the picture fitted to its
// new area, decoded again for it, never the small decode at its own size.
TEST_F(OvantaView, AReducedPictureInAViewThatGrewIsFittedToTheNewArea) {
    TJpegRecipe recipe;
    recipe.Width = 3000, recipe.Height = 2000;
    testsupport::WriteBytes(dir / "big.jpg", MakeJpeg(recipe));
    view->SetAsyncLoading(true);
    view->ReducedLoads = true;
    view->SetAutoShrink(true);
    view->SetAutoStretch(false);
    view->resize(160, 120);
    Record();
    ASSERT_TRUE(view->IO().LoadFromFile(dir / "big.jpg"));
    Until([&] { return finished == 1 && !view->LoadRunning() && view->Geometry().ImageWidth > 1; });
    const double smallReduction = view->Reduction();
    EXPECT_GE(smallReduction, 8);
    view->resize(1000, 750);
    // Shown about as wide as the area (the fit of 3000 x 2000), from a larger decode.
    Until([&] { return !view->LoadRunning() && view->Reduction() < smallReduction; });
    const double shownWidth = view->Zoom() / 100 * view->Geometry().ImageWidth;
    EXPECT_NEAR(shownWidth, view->viewport()->width(), 4);
}
