// The main window and its archives: a tar browsed from its root, copies of opened entries, the
// flat view chosen with the keyboard, the first entry shown, pictures that cannot be shown,
// extraction asked with nothing selected, sorting by a column's caption, narrow windows, and
// archives rewritten while they are shown.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTest>
#include <QImage>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "app/window_entries.h"
#include "core/global_settings.h"
#include "shell/ovanta_mio.h"
#include "platform/message_box.h"
#include "app/main_window_fixture.h"

TEST_F(MainWindow, ATarMadeFromItsFolderBrowsesFromItsRoot) {
    ASSERT_EQ(testsupport::Run("tar cf ../dot.tar .", dir / "src"), 0);  // every name "./..."
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "dot.tar"));
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    form.OVFolderTree1()->SetFolder(dir / "dot.tar/pics/");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"inner/", "p.png"}));
    // An entry's path on the command line: its folder, the entry selected.
    TForm1 other;
    other.show();
    other.OpenCommandLine(dir / "dot.tar/pics/p.png");
    EXPECT_EQ(Names(other), (std::vector<std::string>{"inner/", "p.png"}));
    ASSERT_GE(other.OvantaMView1()->SelectedIndex(), 0);
    EXPECT_EQ(other.OvantaMView1()->EntryFileName(other.OvantaMView1()->SelectedIndex()), dir / "dot.tar/pics/p.png");
}

// Entries opened with another application are copied into private folders that go with the
// window; a kind of file no application opens is not copied out at all.
TEST_F(MainWindow, CopiesOfOpenedEntriesGoWithTheWindowAndNoneIsMadeWithoutAnApplication) {
    const std::string copies = dir / "cache/quorvix/open";
    const auto filesBelow = [&] {
        int count = 0;
        std::error_code failed;
        for (std::filesystem::recursive_directory_iterator it(copies, failed), end; !failed && it != end; it.increment(failed))
            count += it->is_regular_file() ? 1 : 0;
        return count;
    };
    {
        TForm1 form;
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));  // the grid's Return is a shortcut of the active window
        std::vector<std::string> opened;
        form.OnOpenEntry = [&](const std::string& path) { opened.push_back(path); };
        form.OnApplicationFor = [](const std::string& name) { return name.ends_with(".png"); };
        ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
        form.cmbContent()->setCurrentIndex(1);  // flat: p.png and top.txt side by side
        form.Refresh();
        const auto open = [&](const std::string& name) {
            form.OvantaMView1()->SetSelectedIndex(IndexOf(form, name));
            form.OvantaMView1()->setFocus();
            QTest::keyClick(form.OvantaMView1(), Qt::Key_Return);
            form.OvantaMView1()->MIO().WaitForEnd();
            QCoreApplication::processEvents();
        };
        open("top.txt");
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("no application is set to open this kind of file"), std::string::npos) << shown[0];
        EXPECT_EQ(filesBelow(), 0);
        open("p.png");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].rfind(copies + "/", 0), 0u) << opened[0];
        EXPECT_EQ(filesBelow(), 1);
    }
    EXPECT_EQ(filesBelow(), 0);  // gone with the window
    TForm1 again;
    EXPECT_EQ(filesBelow(), 0);
}

// Flat View chosen with the keyboard: the Return that closes the list only chooses it.
TEST_F(MainWindow, FlatViewChosenWithTheKeyboardOpensNothing) {
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));  // the grid's Return is a shortcut of the active window
    std::vector<std::string> opened;
    form.OnOpenEntry = [&](const std::string& path) { opened.push_back(path); };
    form.OnApplicationFor = [](const std::string&) { return true; };
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    form.OvantaMView1()->SetSelectedIndex(IndexOf(form, "top.txt"));
    QComboBox& combo = *form.cmbContent();
    combo.setFocus();
    combo.showPopup();
    QTest::keyClick(combo.view(), Qt::Key_Down);
    QTest::keyClick(combo.view(), Qt::Key_Return);
    const std::vector<std::string> flat{"deep.txt", "p.png", "top.txt"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names(form) == flat; }, 5000));
    EXPECT_EQ(combo.currentIndex(), 1);
    form.OvantaMView1()->MIO().WaitForEnd();
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(shown.empty());
}

// The current entry after an archive opens is the first in the order shown, in sight, whatever
// order the archive stores its items in; in the flat view too.
TEST_F(MainWindow, TheFirstEntryShownIsTheCurrentOneAndInSight) {
    std::filesystem::create_directories(dir / "many/day2");
    std::string names;
    for (int i = 59; i >= 0; --i) {  // stored last name first
        const std::string name = std::string("day2/photo_") + (i < 10 ? "0" : "") + std::to_string(i) + ".txt";
        testsupport::WriteFile(dir / ("many/" + name), name);
        names += " " + name;
    }
    ASSERT_EQ(testsupport::Run("zip -q ../many.zip" + names + " && zip -q ../many.zip day2", dir / "many"), 0);
    TForm1 form;
    form.resize(800, 500);
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "many.zip", "day2/"));
    TOvantaMView& grid = *form.OvantaMView1();
    ASSERT_GE(grid.SelectedIndex(), 0);
    EXPECT_TRUE(grid.EntryFileName(grid.SelectedIndex()).ends_with("/photo_00.txt")) << grid.EntryFileName(grid.SelectedIndex());
    EXPECT_LT(grid.ViewY(), 40);  // at the top
    form.cmbContent()->setCurrentIndex(1);
    form.Refresh();
    ASSERT_GE(grid.SelectedIndex(), 0);
    EXPECT_TRUE(grid.EntryFileName(grid.SelectedIndex()).ends_with("/photo_00.txt")) << grid.EntryFileName(grid.SelectedIndex());
    EXPECT_LT(grid.ViewY(), 40);  // at the top
}

// A picture named on the command line that cannot be decoded says so, with the reason.
TEST_F(MainWindow, APictureOnTheCommandLineThatCannotBeShownSaysWhy) {
    testsupport::WriteFile(dir / "broken.jpg", "a text, whatever its name says");
    testsupport::WriteFile(dir / "empty.png", "");
    for (const char* name : {"broken.jpg", "empty.png"}) {
        SCOPED_TRACE(name);
        shown.clear();
        TForm1 form;
        form.show();
        form.OpenCommandLine(dir / name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
        std::string said = "\"";
        said += name;
        said += "\" cannot be shown";
        EXPECT_EQ(shown[0].rfind(said, 0), 0u) << shown[0];
    }
    // A picture that shows says nothing.
    shown.clear();
    TForm1 form;
    form.show();
    form.OpenCommandLine(dir / "src/pics/p.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.OvantaView1()->LoadRunning() && form.OvantaView1()->Geometry().ImageWidth == 16; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.empty());
}

// Extract Selected with no file among the selection says so, before any destination is asked for.
TEST_F(MainWindow, ExtractSelectedWithNoFileSelectedSaysSoBeforeAskingWhere) {
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    form.OvantaMView1()->SetSelectedIndex(IndexOf(form, "pics/"));  // a folder only
    EXPECT_FALSE(ClickAsksWhere(form.btnExtractFile()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Select the files to extract first"), std::string::npos) << shown[0];
}

// In the Columns style a click on a column's caption sorts by it; a second click reverses; the
// Sorting box and Ascending follow.
TEST_F(MainWindow, AClickOnAColumnCaptionSortsByItAndASecondReverses) {
    TForm1 form;
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    form.cmbContent()->setCurrentIndex(1);
    form.Refresh();
    form.cmbStyle()->setCurrentIndex(2);  // Columns
    form.cmbStyleChange();
    form.cmbSorting()->setCurrentIndex(3);  // File Size
    form.cmbSortingChange();
    QWidget* surface = form.OvantaMView1()->viewport();
    // The middle of the first column's caption (the file name); the columns end at the right margin.
    const std::array<int, 3> widths = form.OvantaMView1()->ColumnWidths();
    const QPoint caption(surface->width() - widths[2] - widths[1] - widths[0] / 2, form.OvantaMView1()->HeaderHeight() / 2);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, caption);
    EXPECT_EQ(form.cmbSorting()->currentIndex(), 1);
    EXPECT_TRUE(form.chkAscending()->isChecked());
    EXPECT_EQ(Names(form), (std::vector<std::string>{"deep.txt", "p.png", "top.txt"}));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, caption);
    EXPECT_FALSE(form.chkAscending()->isChecked());
    EXPECT_EQ(Names(form), (std::vector<std::string>{"top.txt", "p.png", "deep.txt"}));
}

// However narrow the window, no command covers another and none leaves the window.
TEST_F(MainWindow, NarrowWindowsKeepTheCommandsApart) {
    TForm1 form;
    form.show();
    for (const int width : {1280, 940, 800, 700}) {
        form.resize(width, 700);
        QApplication::processEvents();
        EXPECT_EQ(form.width(), width);  // the window may be made that narrow
        std::vector<QWidget*> shownCommands;
        for (QWidget* command : form.pnlMain()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (command->isVisible()) shownCommands.push_back(command);
        ASSERT_GT(shownCommands.size(), 10u);
        for (size_t a = 0; a < shownCommands.size(); ++a) {
            const QRect box = shownCommands[a]->geometry();
            EXPECT_LE(form.pnlMain()->mapTo(&form, box.topRight()).x(), form.width())
                << width << ": " << shownCommands[a]->objectName().toStdString();
            for (size_t b = a + 1; b < shownCommands.size(); ++b)
                EXPECT_FALSE(box.intersects(shownCommands[b]->geometry()))
                    << width << ": " << shownCommands[a]->objectName().toStdString() << " and "
                    << shownCommands[b]->objectName().toStdString();
        }
    }
}

// An archive rewritten under its name while shown: its old item numbers would name other items.
// The preview shows none of them and says why, Extract Selected and a double-click say so before
// anything is asked or written, and F5 reads the new archive.
TEST_F(MainWindow, AnArchiveRewrittenWhileShownIsNeverReadByItsOldItemNumbers) {
    TForm1 form;
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    form.cmbContent()->setCurrentIndex(1);  // flat: the picture and the text side by side
    form.Refresh();
    const int picture = IndexOf(form, "p.png");
    ASSERT_GE(picture, 0);
    // The same name, other items in other places.
    std::filesystem::create_directories(dir / "new");
    QImage green(16, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    green.save(QString::fromStdString(dir / "new/a.png"));
    testsupport::WriteFile(dir / "new/b.txt", "another text, longer than the first one was");
    ASSERT_EQ(testsupport::Run("rm ../arc.zip && zip -q ../arc.zip a.png b.txt", dir / "new"), 0);

    TOvantaMView& grid = *form.OvantaMView1();
    grid.SetSelectedIndex(IndexOf(form, "top.txt"));
    grid.SetSelectedIndex(picture);
    grid.UpdateAttachedNow();
    EXPECT_EQ(form.OvantaView1()->InteractionHintText(), TOvantaMView::kArchiveChangedHint);
    EXPECT_LE(form.OvantaView1()->GetOVBitmap()->Width(), 1);  // nothing shown for it

    EXPECT_FALSE(ClickAsksWhere(form.btnExtractFile()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\"arc.zip\" has changed on disk since it was read. Press F5"), std::string::npos) << shown[0];

    const QRect cell = grid.EntryRect(picture);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("has changed on disk"), std::string::npos) << shown[1];
    EXPECT_FALSE(form.OvantaMView1()->MIO().Busy());  // nothing is being copied out

    QTest::keyClick(&grid, Qt::Key_F5);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"a.png", "b.txt"}));
    EXPECT_EQ(shown.size(), 2u);
    grid.UpdateAttachedNow();
    EXPECT_TRUE(form.OvantaView1()->InteractionHintText().empty());  // read again, nothing to say
}

// Rewritten after the commands looked (while the user chose a folder): the extraction reads the
// catalogue the grid was filled from, which refuses the new file, so no item of the new archive
// is written under the old one's number, for Extract Selected as for Extract All.
TEST_F(MainWindow, AnArchiveRewrittenWhileTheFolderIsChosenIsNotExtracted) {
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    form.cmbContent()->setCurrentIndex(1);  // flat
    form.Refresh();
    TOvantaMView& grid = *form.OvantaMView1();
    grid.SetSelectedIndex(IndexOf(form, "p.png"));
    // Same item numbers, other files behind them.
    std::filesystem::create_directories(dir / "new/pics/inner");
    testsupport::WriteFile(dir / "new/secret.txt", "not what was shown");
    for (const char* name : {"pics/one.txt", "pics/inner/two.txt", "pics/three.txt", "pics/four.txt"})
        testsupport::WriteFile(dir / ("new/" + std::string(name)), name);
    ASSERT_EQ(testsupport::Run("rm ../arc.zip && zip -q -r ../arc.zip secret.txt pics", dir / "new"), 0);

    for (const bool selectedOnly : {true, false}) {
        shown.clear();
        const std::string out = dir / (selectedOnly ? "selected" : "all");
        form.ExtractTo(out, selectedOnly);
        grid.MIO().WaitForEnd();
        EXPECT_TRUE(testsupport::ListFiles(out).empty()) << testsupport::ListFiles(out).front();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("\"arc.zip\" has changed on disk since it was read. Press F5"), std::string::npos)
            << shown[0];
    }
}

// An archive inside an archive is a folder: Return enters it, down to a comic book two levels in
// whose pages load and extract; Backspace comes back out into the folder that holds each.
TEST_F(MainWindow, ArchivesInsideArchivesAreEnteredLikeFoldersAndLeftByGoingUp) {
    ASSERT_EQ(testsupport::Run("cp pics/p.png p01.png && cp pics/p.png p02.png && zip -q book.cbz p01.png p02.png && "
                               "7z a -bd -y mid.7z book.cbz >/dev/null && mkdir -p box && mv mid.7z box/ && "
                               "zip -q -r ../outer.zip box top.txt",
                               dir / "src"),
              0);
    TForm1 form;
    ShowActive(form);
    TOvantaMView& grid = *form.OvantaMView1();
    ASSERT_TRUE(form.OpenArchive(dir / "outer.zip"));
    PressOn(form, "box/", Qt::Key_Return);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"mid.7z/"}));
    PressOn(form, "mid.7z/", Qt::Key_Return);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"book.cbz/"}));
    PressOn(form, "book.cbz/", Qt::Key_Return);
    ASSERT_EQ(Names(form), (std::vector<std::string>{"p01.png", "p02.png"})) << (shown.empty() ? "" : shown.back());
    std::string treeFolder = form.OVFolderTree1()->Folder();
    while (!treeFolder.empty() && treeFolder.back() == '/') treeFolder.pop_back();
    EXPECT_EQ(treeFolder, dir / "outer.zip/box/mid.7z/book.cbz") << "the tree has a node for each archive inside";
    grid.WaitForLoads();
    EXPECT_TRUE(grid.EntryPictureKnown(0) && grid.EntryPictureKnown(1)) << "the pages' thumbnails";
    ASSERT_TRUE(grid.MIO().ExtractArchiveEntries(false, dir / "pages", false));
    grid.MIO().WaitForEnd();
    EXPECT_TRUE(grid.MIO().Succeeded()) << grid.MIO().LastError();
    EXPECT_EQ(testsupport::ListFiles(dir / "pages"), (std::vector<std::string>{"p01.png", "p02.png"}));
    PressOn(form, {}, Qt::Key_Backspace);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"book.cbz/"})) << "back in the archive that holds it";
    PressOn(form, {}, Qt::Key_Backspace);
    PressOn(form, {}, Qt::Key_Backspace);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"box/", "top.txt"}));
    EXPECT_TRUE(shown.empty()) << shown.front();
    // A page's path on the command line, through both archives: its book shown, the page chosen.
    TForm1 other;
    other.show();
    const std::string page = dir / "outer.zip/box/mid.7z/book.cbz/p02.png";
    other.OpenCommandLine(page);
    EXPECT_EQ(Names(other), (std::vector<std::string>{"p01.png", "p02.png"}));
    ASSERT_GE(other.OvantaMView1()->SelectedIndex(), 0);
    EXPECT_EQ(other.OvantaMView1()->EntryFileName(other.OvantaMView1()->SelectedIndex()), page);
}

// An archive inside whose names are encrypted asks for its password by its own name.
TEST_F(MainWindow, AnEncryptedArchiveInsideAsksForItsPasswordByItsName) {
    ASSERT_EQ(testsupport::Run("7z a -bd -y -mhe=on -pSECRET hidden.7z top.txt pics >/dev/null && zip -q ../outer.zip hidden.7z",
                               dir / "src"),
              0);
    std::vector<std::string> prompts;
    TForm1 form;  // installs the window's own input box: replaced here
    SetPasswordInputQuery([&](const std::string& caption, const std::string& prompt, std::string& text) {
        prompts.push_back(caption + " " + prompt);
        text = "SECRET";
        return true;
    });
    ShowActive(form);
    ASSERT_TRUE(form.OpenArchive(dir / "outer.zip"));
    PressOn(form, "hidden.7z/", Qt::Key_Return);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("hidden.7z"), std::string::npos) << prompts[0];
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    SetPasswordInputQuery(nullptr);
}

// A folder inside an archive named like an archive is entered as the folder it is.
TEST_F(MainWindow, AFolderNamedLikeAnArchiveIsEnteredAsAFolder) {
    ASSERT_EQ(testsupport::Run("mkdir -p shelf.cbz && cp top.txt shelf.cbz/ && zip -q -r ../shelves.zip shelf.cbz", dir / "src"), 0);
    TForm1 form;
    ShowActive(form);
    ASSERT_TRUE(form.OpenArchive(dir / "shelves.zip"));
    PressOn(form, "shelf.cbz/", Qt::Key_Return);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"top.txt"}));
    EXPECT_TRUE(shown.empty()) << shown.front();
}
