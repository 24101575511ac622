// The full-screen window and the slideshow, driven by keys as a user drives them: F11 and a
// double-click open it on the current picture, the arrows move the thumbnail view from picture
// to picture, Esc and F11 close it and give the keys back; the slideshow steps on its timer (taken
// by the test), Space pauses, the interval is kept between runs. Also the natural sort key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "../codecs/picture_test_files.h"
#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "app/slideshow.h"
#include "platform/message_box.h"

namespace {

class FullScreen : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        std::filesystem::create_directories(dir / "src/sub");
        // Sorted by name: the folder, then a.png, b.txt (no picture), c.png, d.png.
        const std::pair<const char*, Qt::GlobalColor> pictures[] = {{"a.png", Qt::red}, {"c.png", Qt::green}, {"d.png", Qt::blue}};
        for (const auto& [name, colour] : pictures) {
            QImage picture(16, 8, QImage::Format_RGB32);
            picture.fill(colour);
            picture.save(QString::fromStdString(dir / ("src/" + std::string(name))));
        }
        testsupport::WriteFile(dir / "src/b.txt", "text");
        testsupport::WriteFile(dir / "src/sub/inner.txt", "text");
        ASSERT_EQ(testsupport::Run("zip -q -r ../pics.zip a.png b.txt c.png d.png sub", dir / "src"), 0);
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});
    }
    void TearDown() override {
        ov::SetMessageHooks({});
        unsetenv("XDG_CACHE_HOME");
        IsolatedStartUp::TearDown();
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QCoreApplication::processEvents();
    }
    // The grid's entry of a name (-1 when none).
    static int EntryOf(TForm1& form, const std::string& name) {
        TOvantaMView& grid = *form.OvantaMView1();
        for (int i = 0; i < grid.EntryCount(); ++i)
            if (grid.EntryFileName(i).ends_with("/" + name)) return i;
        return -1;
    }
    // The colour a view shows once its load has ended: "R", "G", "B", or "-" for none.
    static std::string Colour(TOvantaView& view) {
        if (view.LoadRunning() || view.IOBitmap()->Width() != 16) return "-";
        const uint8_t* p = view.GetOVBitmap()->ScanLine(0);
        return p[2] == 255 ? "R" : p[1] == 255 ? "G" : p[0] == 255 ? "B" : "?";
    }
    static bool Shows(TOvantaView& view, const std::string& colour) {
        return QTest::qWaitFor([&] { return Colour(view) == colour; }, 5000);
    }
    testsupport::TempDir dir;
    std::vector<std::string> shown;
};

}  // namespace

TEST_F(FullScreen, F11ShowsTheCurrentPictureTheArrowsMoveAndEscGivesTheKeysBack) {
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "pics.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    grid.SetSelectedIndex(EntryOf(form, "a.png"));
    ASSERT_TRUE(Shows(*form.OvantaView1(), "R"));
    ASSERT_EQ(QApplication::focusWidget(), &grid);

    Key(Qt::Key_F11);
    TOVFullScreen& full = *form.FullScreen();
    ASSERT_TRUE(full.IsOpen());
    ASSERT_TRUE(full.View());
    EXPECT_TRUE(full.Window()->isFullScreen());
    EXPECT_TRUE(Shows(*full.View(), "R"));
    EXPECT_EQ(QApplication::focusWidget(), full.View());

    // Next passes over the text file; the grid follows, and so does the window.
    Key(Qt::Key_Right);
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "c.png"));
    EXPECT_TRUE(Shows(*full.View(), "G"));
    Key(Qt::Key_End);
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "d.png"));
    Key(Qt::Key_Right);  // the last picture: nowhere further
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "d.png"));
    EXPECT_TRUE(Shows(*full.View(), "B"));
    Key(Qt::Key_Left);
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "c.png"));
    Key(Qt::Key_Home);
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "a.png"));
    Key(Qt::Key_Left);  // never onto the folder before it
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "a.png"));
    Key(Qt::Key_PageDown);
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "c.png"));
    EXPECT_TRUE(Shows(*full.View(), "G"));

    // The pointer goes once the mouse has rested, and comes back when it moves.
    QWidget* surface = full.View()->viewport();
    full.PointerTimer().SetManual(true);
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    };
    full.PointerTimer().Stop();
    moveTo(QPoint(50, 60));
    ASSERT_TRUE(full.PointerTimer().Active());
    EXPECT_EQ(full.PointerTimer().Interval(), 2000);
    full.PointerTimer().Fire();
    EXPECT_EQ(surface->cursor().shape(), Qt::BlankCursor);
    moveTo(QPoint(70, 80));
    EXPECT_NE(surface->cursor().shape(), Qt::BlankCursor);

    // The zoom keys work there as in the preview.
    const double fitted = full.View()->Zoom();
    Key(Qt::Key_Plus);
    EXPECT_GT(full.View()->Zoom(), fitted);
    Key(Qt::Key_0);
    EXPECT_NEAR(full.View()->Zoom(), fitted, 1e-9);

    // Esc: back to the window, the keys in the grid, the preview showing where the grid is.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(full.IsOpen());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), &grid);
    EXPECT_EQ(grid.AttachedOvantaView(), form.OvantaView1());
    EXPECT_TRUE(Shows(*form.OvantaView1(), "G"));

    // F11 in the full-screen window closes it too; a double-click on the preview opens it.
    Key(Qt::Key_F11);
    ASSERT_TRUE(full.IsOpen());
    Key(Qt::Key_F11);
    EXPECT_FALSE(full.IsOpen());
    QTest::mouseDClick(form.OvantaView1()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 200));
    EXPECT_TRUE(full.IsOpen());
    // Ctrl+Q quits from there as from the main window.
    QTest::keyClick(full.View(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(full.IsOpen());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(shown.empty());
}

TEST_F(FullScreen, TheSlideshowStepsOnItsTimerPausesAndKeepsItsInterval) {
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "pics.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    TOVFullScreen& full = *form.FullScreen();
    TOVSlideshow& show = full.Slideshow();
    show.Timer().SetManual(true);  // the test takes the steps
    EXPECT_EQ(show.IntervalMs(), TOVSlideshow::kDefaultIntervalMs);

    // From the window's button; the folder selected: it begins with the first picture.
    grid.SetSelectedIndex(0);
    form.btnSlideshow()->click();
    ASSERT_TRUE(full.IsOpen());
    EXPECT_TRUE(show.Running());
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "a.png"));
    ASSERT_TRUE(Shows(*full.View(), "R"));
    EXPECT_TRUE(show.Timer().Active());
    EXPECT_EQ(show.Timer().Interval(), 4000);
    EXPECT_TRUE(full.HintText().contains("every 4 s"));

    show.Timer().Fire();
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "c.png"));
    EXPECT_TRUE(Shows(*full.View(), "G"));
    EXPECT_TRUE(show.Timer().Active());  // the next interval counts from the picture
    show.Timer().Fire();
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "d.png"));
    // At the end it stops with the last picture on screen, unless it loops (a setting kept too).
    EXPECT_FALSE(show.Loop());
    show.Timer().Fire();
    EXPECT_FALSE(show.Running());
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "d.png"));
    show.SetLoop(true);
    EXPECT_TRUE(TOVSlideshow::SavedLoop());
    Key(Qt::Key_S);
    ASSERT_TRUE(show.Running());
    show.Timer().Fire();  // after the last, the first again
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "a.png"));
    EXPECT_TRUE(Shows(*full.View(), "R"));

    // Space pauses: nothing steps until it goes on.
    Key(Qt::Key_Space);
    EXPECT_TRUE(show.Paused());
    EXPECT_FALSE(show.Timer().Active());
    show.Timer().Fire();
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "a.png"));
    Key(Qt::Key_Space);
    EXPECT_FALSE(show.Paused());
    EXPECT_TRUE(show.Timer().Active());
    // The arrows move meanwhile.
    Key(Qt::Key_Right);
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "c.png"));

    // "]" and "[" change the interval, which is kept for the next runs.
    Key(Qt::Key_BracketRight);
    EXPECT_EQ(show.IntervalMs(), 5000);
    EXPECT_EQ(show.Timer().Interval(), 5000);
    Key(Qt::Key_BracketRight);
    EXPECT_EQ(show.IntervalMs(), 7000);
    Key(Qt::Key_BracketLeft);
    EXPECT_EQ(show.IntervalMs(), 5000);
    EXPECT_EQ(TOVSlideshow::SavedIntervalMs(), 5000);
    EXPECT_EQ(TOVSlideshow().IntervalMs(), 5000);
    EXPECT_NE(testsupport::ReadFile(configDir / "Talvoro/Quorvix.conf").find("5000"), std::string::npos);

    // S stops it (the window stays); Esc leaves.
    Key(Qt::Key_S);
    EXPECT_FALSE(show.Running());
    EXPECT_TRUE(full.IsOpen());
    Key(Qt::Key_S);
    EXPECT_TRUE(show.Running());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(full.IsOpen());
    EXPECT_FALSE(show.Running());
}

TEST_F(FullScreen, AStoredIntervalThatMakesNoSenseGivesTheDefault) {
    for (const char* stored : {"abc", "0", "-4000", "4000x", "99999999999"}) {
        testsupport::WriteFile(configDir / "Talvoro/Quorvix.conf", std::string("[General]\nSlideshowIntervalMs=") + stored + "\n");
        EXPECT_EQ(TOVSlideshow::SavedIntervalMs(), TOVSlideshow::kDefaultIntervalMs) << stored;
    }
    testsupport::WriteFile(configDir / "Talvoro/Quorvix.conf", "[General]\nSlideshowIntervalMs=2500\n");
    EXPECT_EQ(TOVSlideshow::SavedIntervalMs(), 2500);
}

TEST_F(FullScreen, TheNaturalFilenameOrderReadsNumbersAsNumbers) {
    std::filesystem::create_directories(dir / "nat");
    for (const char* name : {"img2.png", "img10.png", "img1.png", "IMG3.png"}) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        picture.save(QString::fromStdString(dir / ("nat/" + std::string(name))));
    }
    ASSERT_EQ(testsupport::Run("zip -q ../nat.zip img2.png img10.png img1.png IMG3.png", dir / "nat"), 0);
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "nat.zip"));
    QComboBox& sorting = *form.cmbSorting();
    ASSERT_EQ(sorting.itemText(7), "Filename (natural)");
    sorting.setCurrentIndex(7);
    form.cmbSortingChange();
    auto names = [&] {
        std::vector<std::string> list;
        for (int i = 0; i < form.OvantaMView1()->EntryCount(); ++i) {
            const std::string name = form.OvantaMView1()->EntryFileName(i);
            list.push_back(name.substr(name.rfind('/') + 1));
        }
        return list;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"img1.png", "img2.png", "IMG3.png", "img10.png"}));
    form.chkAscending()->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"img10.png", "IMG3.png", "img2.png", "img1.png"}));
}

// F11 on an entry that is no picture shows the nearest picture: the next, else the one before.
TEST_F(FullScreen, F11OnAnEntryThatIsNoPictureShowsTheNearestPicture) {
    testsupport::WriteFile(dir / "src/z.txt", "text");
    ASSERT_EQ(testsupport::Run("zip -q ../ends.zip a.png b.txt z.txt", dir / "src"), 0);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "ends.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    grid.SetSelectedIndex(EntryOf(form, "z.txt"));  // the last entry, after every picture
    Key(Qt::Key_F11);
    TOVFullScreen& full = *form.FullScreen();
    ASSERT_TRUE(full.IsOpen());
    EXPECT_TRUE(Shows(*full.View(), "R"));
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "a.png"));
    Key(Qt::Key_Escape);
}

// A multi-page TIFF in an archive: Ctrl+Page Down and Ctrl+Page Up step through its pages in full
// screen, the page told in the hint; the next entry starts at its first page again.
TEST_F(FullScreen, CtrlPageKeysStepThroughThePagesOfAMultiPagePicture) {
    testsupport::WriteBytes(dir / "src/pages.tif", WriteTiff({RgbPage(Gradient(16, 8), false), RgbPage(Gradient(12, 6), false),
                                                              RgbPage(Gradient(10, 5), false)}));
    ASSERT_EQ(testsupport::Run("zip -q ../paged.zip a.png pages.tif", dir / "src"), 0);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "paged.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    grid.SetSelectedIndex(EntryOf(form, "pages.tif"));
    Key(Qt::Key_F11);
    TOVFullScreen& full = *form.FullScreen();
    ASSERT_TRUE(full.IsOpen());
    TOvantaView& view = *full.View();
    const auto width = [&](int w) {
        return QTest::qWaitFor([&] { return !view.LoadRunning() && view.IOBitmap()->Width() == w; }, 5000);
    };
    ASSERT_TRUE(width(16));
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(width(12));
    EXPECT_NE(form.findChild<QLabel*>("FullScreenHint")->text().indexOf("Page 2 of 3"), -1);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(width(10));
    Key(Qt::Key_PageDown, Qt::ControlModifier);  // the last page: nowhere further
    EXPECT_TRUE(width(10));
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(width(12));
    EXPECT_EQ(grid.SelectedIndex(), EntryOf(form, "pages.tif"));  // still the same entry
    Key(Qt::Key_Left);  // another entry (a.png, red), then back: its first page
    ASSERT_TRUE(Shows(view, "R"));
    Key(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.LoadRunning() && Colour(view) != "R" && view.IOBitmap()->Width() == 16; }, 5000));
    // The archive rewritten meanwhile: its old item number is not read for another page.
    ASSERT_EQ(testsupport::Run("rm ../paged.zip && zip -q ../paged.zip pages.tif a.png", dir / "src"), 0);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(width(16));
    EXPECT_EQ(form.findChild<QLabel*>("FullScreenHint")->text(), TOvantaMView::kArchiveChangedHint);
    Key(Qt::Key_Escape);
}
