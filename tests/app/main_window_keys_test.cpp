// The main window driven by keys as a user drives it: where the keyboard is after an archive
// opens, and the shortcuts (Return, Backspace, Alt+Up, F5, Ctrl+Q).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QFileDialog>
#include <QTimer>
#include <QImage>
#include <QTest>
#include <filesystem>

#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "app/metadata_panel.h"
#include "core/string_utils.h"
#include "platform/message_box.h"

namespace {

class MainWindowKeys : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        std::filesystem::create_directories(dir / "src/pics");
        testsupport::WriteFile(dir / "src/top.txt", "top");
        QImage picture(16, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(QString::fromStdString(dir / "src/pics/p.png"));
        ASSERT_EQ(testsupport::Run("zip -q -r ../arc.zip top.txt pics", dir / "src"), 0);
        ov::SetMessageHooks({[this](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});
    }
    void TearDown() override {
        ov::SetMessageHooks({});
        unsetenv("XDG_CACHE_HOME");
        IsolatedStartUp::TearDown();
    }
    // Where the window shows: the archive's inner folder of the grid ("" at the root).
    static std::string Shown(TForm1& form) {
        TOvantaMView& view = *form.OvantaMView1();
        for (int i = 0; i < view.EntryCount(); ++i)
            if (view.EntryFileName(i).find("/pics/p.png") != std::string::npos) return "pics";
        return "";
    }
    // Selects the grid's entry whose path ends so.
    static void SelectEnding(TOvantaMView& grid, const std::string& end) {
        for (int i = 0; i < grid.EntryCount(); ++i)
            if (grid.EntryFileName(i).ends_with(end)) grid.SetSelectedIndex(i);
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QCoreApplication::processEvents();
    }
    testsupport::TempDir dir;
    std::vector<std::string> shown;
};

}  // namespace

TEST_F(MainWindowKeys, TheKeysGoToTheGridAndTheShortcutsWork) {
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Opened the way a user does it, with the list box of the content mode last touched.
    form.findChild<QComboBox*>("cmbContent")->setFocus();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    EXPECT_EQ(QApplication::focusWidget(), form.OvantaMView1());
    Key(Qt::Key_Down);  // moves in the grid, never to Flat View
    EXPECT_EQ(form.findChild<QComboBox*>("cmbContent")->currentIndex(), 0);

    // Return on the folder goes in; Backspace and Alt+Up come back.
    form.OvantaMView1()->SetSelectedIndex(0);
    ASSERT_EQ(form.OvantaMView1()->EntryKind(0), 2);
    Key(Qt::Key_Return);
    EXPECT_EQ(Shown(form), "pics");
    EXPECT_EQ(QApplication::focusWidget(), form.OvantaMView1());
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Shown(form), "");
    form.OvantaMView1()->SetSelectedIndex(0);
    Key(Qt::Key_Return);
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Shown(form), "");
    // F5 reads the archive again; the keys stay in the grid.
    Key(Qt::Key_F5);
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 2);
    EXPECT_EQ(QApplication::focusWidget(), form.OvantaMView1());
    EXPECT_TRUE(shown.empty());

    // Ctrl+O: the open dialog; the archive chosen there opens, and the keys are in its grid.
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        asked = true;
        dialog->selectFile(QString::fromStdString(dir / "other.zip"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    std::filesystem::copy_file(dir / "arc.zip", dir / "other.zip");
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(asked);
    EXPECT_EQ(form.ArchiveFile(), dir / "other.zip");
    EXPECT_EQ(form.focusWidget(), form.OvantaMView1());  // where the keys go once the window is active again

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowKeys, APictureThatCannotBeDecodedBlanksThePreview) {
    testsupport::WriteFile(dir / "src/pics/zbad.png", "\x89PNG\r\n\x1a\n but nothing after");
    ASSERT_EQ(testsupport::Run("zip -q ../bad.zip pics/p.png pics/zbad.png", dir / "src"), 0);
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "bad.zip", "pics/"));
    TOvantaMView& view = *form.OvantaMView1();
    auto previewWidth = [&] { return form.OvantaView1()->IOBitmap()->Width(); };
    int good = -1, bad = -1;
    for (int i = 0; i < view.EntryCount(); ++i)
        (view.EntryFileName(i).find("zbad") != std::string::npos ? bad : good) = i;
    ASSERT_GE(good, 0);
    ASSERT_GE(bad, 0);
    view.SetSelectedIndex(good);
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewWidth() == 16; }, 5000)) << previewWidth();
    view.SetSelectedIndex(bad);
    // Blank, not the previous picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return previewWidth() == 1; }, 5000)) << previewWidth();
}

TEST_F(MainWindowKeys, GoUpSortingStylesAndThePreviewSwitchKeepWhatTheUserSees) {
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    TOvantaMView& view = *form.OvantaMView1();
    auto selectedName = [&] {
        const int index = view.SelectedIndex();
        return index < 0 ? std::string() : view.EntryFileName(index);
    };
    // Go Up selects the folder just left.
    form.OvantaMView1()->SetSelectedIndex(0);
    Key(Qt::Key_Return);
    ASSERT_EQ(Shown(form), "pics");
    Key(Qt::Key_Backspace);
    EXPECT_EQ(selectedName(), dir / "arc.zip/pics");
    // Reversing the order keeps the selected file selected.
    for (int i = 0; i < view.EntryCount(); ++i)
        if (view.EntryFileName(i) == dir / "arc.zip/top.txt") view.SetSelectedIndex(i);
    form.chkAscending()->click();
    EXPECT_EQ(selectedName(), dir / "arc.zip/top.txt");
    // The style list follows a style changed in the grid (as Ctrl+wheel changes it).
    view.SetStyle(ovmsColumns);
    EXPECT_EQ(form.findChild<QComboBox*>("cmbStyle")->currentText(), "Columns");
    view.SetStyle(ovmsLargeFlat);
    EXPECT_EQ(form.findChild<QComboBox*>("cmbStyle")->currentIndex(), 0);
    // Without the preview, its pane goes and the grid takes the room.
    const int before = view.width();
    form.findChild<QCheckBox*>("chkShowPreview")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.OvantaView1()->isVisible());
    EXPECT_GT(view.width(), before);
    form.findChild<QCheckBox*>("chkShowPreview")->click();
    EXPECT_TRUE(form.OvantaView1()->isVisible());
}

TEST_F(MainWindowKeys, AVideoInAnArchiveIsNeverReadForAThumbnailOrThePreview) {
    testsupport::WriteFile(dir / "src/A-movie.mp4", std::string(1 << 20, 'v'));
    ASSERT_EQ(testsupport::Run("zip -q -0 ../video.zip A-movie.mp4 pics/p.png", dir / "src"), 0);
    TForm1 form;
    form.show();
    form.cmbContent()->setCurrentIndex(1);  // flat: the video first
    ASSERT_TRUE(form.OpenArchive(dir / "video.zip"));
    TOvantaMView& view = *form.OvantaMView1();
    int video = -1;
    for (int i = 0; i < view.EntryCount(); ++i)
        if (view.EntryFileName(i).find("A-movie.mp4") != std::string::npos) video = i;
    ASSERT_GE(video, 0);
    EXPECT_EQ(view.ImageList().Entry(video)->Kind, kEntryIcon);  // its icon, no thumbnail request
    view.SetSelectedIndex(video);
    QTest::qWait(400);  // past the preview's delay
    EXPECT_EQ(form.OvantaView1()->IOBitmap()->Width(), 1);  // a blank preview, nothing loaded
}

// From the grid: the preview's zoom keys zoom the preview, and F5 reads the archive again and
// stays in the folder the user was in, with the same entry selected.
TEST_F(MainWindowKeys, TheZoomKeysWorkFromTheGridAndF5StaysWhereTheUserWas) {
    QImage large(2000, 1500, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    large.save(QString::fromStdString(dir / "src/pics/large.png"));
    ASSERT_EQ(testsupport::Run("zip -q -r ../two.zip top.txt pics", dir / "src"), 0);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "two.zip", "pics/"));
    TOvantaMView& grid = *form.OvantaMView1();
    TOvantaView& preview = *form.OvantaView1();
    SelectEnding(grid, "/large.png");
    // Shown fitted, smaller than its own size (waited for: on a busy machine the fit was once seen
    // a moment after the picture).
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !preview.LoadRunning() && preview.Geometry().ImageWidth > 16 &&
               preview.Zoom() * 2000 / preview.Reduction() < 100 * 2000;
    }, 10000)) << preview.Zoom() << " " << preview.Reduction();
    EXPECT_EQ(QApplication::focusWidget(), &grid);

    Key(Qt::Key_1);  // the picture's own pixels (loaded in full when a reduction was shown)
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.LoadRunning() && preview.Reduction() == 1 && preview.Zoom() == 100; },
                                10000))
        << preview.Zoom();
    Key(Qt::Key_Minus);
    EXPECT_LT(preview.Zoom(), 100);
    Key(Qt::Key_0);
    EXPECT_NEAR(preview.Zoom(), preview.FitZoom(), 1e-9);
    EXPECT_EQ(QApplication::focusWidget(), &grid);

    Key(Qt::Key_F5);
    EXPECT_EQ(Shown(form), "pics");
    ASSERT_GE(grid.SelectedIndex(), 0);
    EXPECT_TRUE(grid.EntryFileName(grid.SelectedIndex()).ends_with("/large.png"));
    EXPECT_TRUE(shown.empty());
}

// A command used with the mouse (a button, a list box) leaves the keys in the grid.
TEST_F(MainWindowKeys, CommandsUsedWithTheMouseLeaveTheKeysInTheGrid) {
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    ASSERT_EQ(QApplication::focusWidget(), &grid);
    grid.SetSelectedIndex(0);
    QTest::mouseClick(form.btnFileInfo(), Qt::LeftButton);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(QApplication::focusWidget(), &grid);

    auto* style = form.findChild<QComboBox*>("cmbStyle");
    QTest::mouseClick(style, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return style->view()->isVisible(); }, 5000));
    QTest::keyClick(style->view(), Qt::Key_Down);
    QTest::keyClick(style->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !style->view()->isVisible(); }, 5000));
    EXPECT_EQ(style->currentIndex(), 1);
    // The window's keys go to the grid (the offscreen platform leaves the window inactive after a
    // popup: it is activated again as a window manager would).
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.focusWidget() == &grid; }, 5000));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Key(Qt::Key_Down);  // in the grid, not to the next style
    Key(Qt::Key_End);
    EXPECT_EQ(style->currentIndex(), 1);
    EXPECT_EQ(grid.SelectedIndex(), grid.EntryCount() - 1);
}

// Ctrl+R and Ctrl+Shift+R turn what the preview shows, the turn stays while the same picture is
// loaded in full, Ctrl+Shift+C puts it on the clipboard as shown, and the next picture is upright.
TEST_F(MainWindowKeys, TheRotateKeysTurnThePreviewAndCopyPictureTakesItAsShown) {
    QImage halves(2000, 1500, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    for (int y = 0; y < 1500; ++y)
        for (int x = 0; x < 1000; ++x) halves.setPixel(x, y, qRgb(255, 0, 0));  // the left half red
    halves.save(QString::fromStdString(dir / "src/pics/halves.png"));
    ASSERT_EQ(testsupport::Run("zip -q -r ../turn.zip pics", dir / "src"), 0);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "turn.zip", "pics/"));
    TOvantaMView& grid = *form.OvantaMView1();
    TOvantaView& preview = *form.OvantaView1();
    auto select = [&](const std::string& name) { SelectEnding(grid, name); };
    auto shown = [&](int width, int height) {
        return QTest::qWaitFor([&] {
            return preview.ShowsPicture() && preview.Geometry().ImageWidth * height == preview.Geometry().ImageHeight * width;
        }, 10000);
    };
    select("/halves.png");
    ASSERT_TRUE(shown(4, 3));
    Key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(shown(3, 4)) << preview.Geometry().ImageWidth << " x " << preview.Geometry().ImageHeight;
    EXPECT_EQ(preview.ViewOrientation(), 6);
    ASSERT_GT(preview.Reduction(), 1);  // shown from a reduced decode

    // Copied as shown at once, then in full, turned alike.
    QApplication::clipboard()->clear();
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->image().size() == QSize(1500, 2000); }, 10000))
        << QApplication::clipboard()->image().width();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.pixel(750, 10), qRgb(255, 0, 0));  // the red left half went to the top
    EXPECT_EQ(copied.pixel(750, 1990), qRgb(0, 0, 255));

    // Its own pixels: loaded again in full, still turned.
    Key(Qt::Key_1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.ShowsPicture() && preview.Reduction() == 1; }, 10000));
    EXPECT_EQ(preview.Geometry().ImageWidth, 1500);
    EXPECT_EQ(preview.Geometry().ImageHeight, 2000);

    Key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(shown(4, 3));
    EXPECT_EQ(preview.ViewOrientation(), 1);
    Key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(shown(3, 4));
    EXPECT_EQ(preview.ViewOrientation(), 8);
    select("/p.png");  // 16 x 8, shown upright
    ASSERT_TRUE(shown(2, 1));
    EXPECT_EQ(preview.ViewOrientation(), 1);
    EXPECT_EQ(QApplication::focusWidget(), &grid);
}

// Ctrl+I shows the metadata panel for the picture in the preview, read with the picture, and
// follows the selection; Ctrl+I again hides it.
TEST_F(MainWindowKeys, CtrlIShowsWhatThePictureSaysAboutItselfAndFollowsTheSelection) {
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    photo.save(QString::fromStdString(dir / "src/pics/photo.jpg"));
    ASSERT_EQ(testsupport::Run("exiftool -q -overwrite_original -Make=Quorvix '-Model=Quorvix QX-1' -ISO=400 "
                               "'-DateTimeOriginal=2024:05:06 07:08:09' pics/photo.jpg",
                               dir / "src"),
              0);
    ASSERT_EQ(testsupport::Run("zip -q -r ../meta.zip pics", dir / "src"), 0);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "meta.zip", "pics/"));
    TOvantaMView& grid = *form.OvantaMView1();
    TOVMetadataPanel& panel = *form.MetadataPanel();
    auto select = [&](const std::string& name) { SelectEnding(grid, name); };
    auto field = [&](const std::string& name) {
        if (!panel.Shown()) return std::string("(none)");
        for (const auto& f : panel.Shown()->Summary)
            if (f.Name == name) return f.Value;
        return std::string();
    };
    select("/photo.jpg");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return form.OvantaView1()->ShowsPicture() && form.OvantaView1()->Geometry().ImageWidth == 64;
    }, 10000));
    EXPECT_FALSE(panel.isVisible());
    Key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(form.chkShowMetadata()->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field("Camera") == "Quorvix QX-1"; }, 10000)) << field("Camera");
    EXPECT_EQ(field("ISO"), "400");
    EXPECT_EQ(field("Date taken"), "2024:05:06 07:08:09");
    EXPECT_EQ(field("Dimensions"), "64 × 48");

    select("/p.png");  // 16 x 8, no camera
    ASSERT_TRUE(QTest::qWaitFor([&] { return field("Dimensions") == "16 × 8"; }, 10000)) << field("Dimensions");
    EXPECT_EQ(field("Camera"), "");
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &grid);
}

// "Date taken" orders the pictures by their cameras' dates as the thumbnails learn them, the
// others by their own dates.
TEST_F(MainWindowKeys, DateTakenSortsByTheCamerasDates) {
    std::filesystem::create_directories(dir / "dates");
    for (const char* name : {"early.jpg", "late.jpg"}) {
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        photo.save(QString::fromStdString(dir / ("dates/" + std::string(name))));
    }
    QImage plain(40, 30, QImage::Format_RGB32);
    plain.fill(Qt::white);
    plain.save(QString::fromStdString(dir / "dates/plain.png"));
    // The files' own dates say the opposite of the cameras'.
    ASSERT_EQ(testsupport::Run("exiftool -q -overwrite_original '-DateTimeOriginal=2001:01:01 10:00:00' early.jpg && "
                               "exiftool -q -overwrite_original '-DateTimeOriginal=2021:01:01 10:00:00' late.jpg && "
                               "touch -d 2020-01-01 early.jpg && touch -d 2002-01-01 late.jpg && touch -d 2010-01-01 plain.png && "
                               "zip -q ../dates.zip early.jpg late.jpg plain.png",
                               dir / "dates"),
              0);
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "dates.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    auto order = [&] {
        std::string names;
        for (int i = 0; i < grid.EntryCount(); ++i) names += ov::ExtractFileName(grid.EntryFileName(i)) + " ";
        return names;
    };
    QComboBox* sorting = form.cmbSorting();
    sorting->setFocus();
    QTest::keyClick(sorting, Qt::Key_End);  // the last of the box: "Date taken"
    ASSERT_EQ(sorting->currentText(), "Date taken");
    ASSERT_TRUE(QTest::qWaitFor([&] { return order() == "early.jpg plain.png late.jpg "; }, 10000)) << order();
}

// The dates that arrive later (as thumbnails are made) sort the grid again without moving it:
// the user keeps looking where they were, and the selected file stays selected.
TEST_F(MainWindowKeys, DatesThatArriveLaterSortWithoutMovingTheView) {
    std::filesystem::create_directories(dir / "many");
    std::string args;
    for (int i = 0; i < 90; ++i) {
        const std::string name = ov::FormatText("p%02d.jpg", i);
        QImage photo(24, 18, QImage::Format_RGB32);
        photo.fill(QColor(i * 2, 100, 200 - i * 2));
        photo.save(QString::fromStdString(dir / ("many/" + name)));
        // The later the name, the earlier the camera's date.
        args += ov::FormatText("-DateTimeOriginal=2001:01:01 %02d:%02d:00\n", (89 - i) / 60, (89 - i) % 60) + name + "\n-execute\n";
    }
    testsupport::WriteFile(dir / "many/args.txt", args);
    const testsupport::CommandResult made =
        testsupport::RunCapture("cd '" + dir / "many" + "' && exiftool -q -overwrite_original -@ args.txt 2>&1 && rm args.txt && zip -q ../many.zip *.jpg");
    ASSERT_EQ(made.status, 0) << made.out;
    TForm1 form;
    form.resize(900, 500);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(form.OpenArchive(dir / "many.zip"));
    TOvantaMView& grid = *form.OvantaMView1();
    QComboBox* sorting = form.cmbSorting();
    sorting->setFocus();
    QTest::keyClick(sorting, Qt::Key_End);  // "Date taken", before any date is known
    ASSERT_EQ(sorting->currentText(), "Date taken");
    grid.setFocus();
    for (int i = 0; i < 3; ++i) Key(Qt::Key_PageDown);
    const std::string selected = grid.EntryFileName(grid.SelectedIndex());
    const int top = grid.ViewY();
    ASSERT_GT(top, 0);
    // Dates learnt: the pictures that have one come first, the latest name of them first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.EntryFileName(0).ends_with("/p00.jpg"); }, 20000))
        << grid.EntryFileName(0);
    EXPECT_EQ(grid.ViewY(), top);
    EXPECT_EQ(grid.EntryFileName(grid.SelectedIndex()), selected);
}
