// The main window end to end on real archives: start-up state, the hierarchical and flat
// listings, Go Up, double-clicks, File Info, sorting, Select Zip through its dialog, archives that
// cannot be opened, the command-line forms, fills that can be stopped, extraction, drops.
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
#include "app/main_window_fixture.h"
#include "app/main_form.h"
#include "app/window_entries.h"
#include "core/global_settings.h"
#include "shell/ovanta_mio.h"
#include "platform/message_box.h"

namespace {


TEST_F(MainWindow, StartUpFoldersFlatViewAndGoUp) {
    TForm1 form;
    form.show();
    EXPECT_TRUE(form.edtZipFile()->text().isEmpty());
    EXPECT_FALSE(form.btnOpenParent()->isEnabled());
    EXPECT_EQ(form.cmbContent()->currentIndex(), 0);
    EXPECT_EQ(form.cmbStyle()->currentText(), "Thumbnails");
    EXPECT_EQ(form.cmbSorting()->currentText(), "Filename");
    EXPECT_TRUE(form.chkShowFileHint()->isChecked());
    EXPECT_TRUE(form.chkShowPreview()->isChecked());
    EXPECT_TRUE(form.chkLoadOnDemand()->isChecked());
    EXPECT_EQ(form.OvantaMView1()->ThumbWidth(), 130);
    EXPECT_EQ(form.OvantaMView1()->ThumbHeight(), 130);
    EXPECT_TRUE(form.OvantaMView1()->AdjustOrientation);  // upright photos
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 0);

    // The zip's root: its folder and file; Go Up off at a zip's root.
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    EXPECT_EQ(form.windowTitle(), "arc.zip - Quorvix");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_FALSE(form.btnOpenParent()->isEnabled());
    // Into the folder by double-click: the tree follows, Go Up on.
    form.OvantaMView1()->SetSelectedIndex(IndexOf(form, "pics/"));
    form.OvantaMView1DblClick();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"inner/", "p.png"}));
    EXPECT_EQ(form.OVFolderTree1()->Folder(), dir / "arc.zip/pics/");
    EXPECT_TRUE(form.btnOpenParent()->isEnabled());
    // Up to the root, where Go Up stays on; once more does nothing at a zip's root.
    form.btnOpenParentClick();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_TRUE(form.btnOpenParent()->isEnabled());
    form.btnOpenParentClick();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));

    // Flat: every file, no folders, no tree.
    form.cmbContent()->setCurrentIndex(1);
    form.cmbContentChange();
    EXPECT_EQ(Names(form), (std::vector<std::string>{"deep.txt", "p.png", "top.txt"}));
    EXPECT_FALSE(form.OVFolderTree1()->isEnabled());
    EXPECT_FALSE(form.btnOpenParent()->isEnabled());

    // A tar is not of the zip kinds: Go Up is on at its root and leaves the archive (an empty view).
    form.cmbContent()->setCurrentIndex(0);
    ASSERT_TRUE(form.OpenArchive(dir / "arc.tar"));
    EXPECT_TRUE(form.OVFolderTree1()->isEnabled());
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_TRUE(form.btnOpenParent()->isEnabled());
    form.btnOpenParentClick();
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(MainWindow, FileInfoTextsAndRandomOrderReversed) {
    TForm1 form;
    // File Info on the selected entry: what is known at once, the picture's size when a worker
    // has read it (the box's last text).
    const auto fileInfo = [&](const std::string& name) {
        form.OvantaMView1()->SetSelectedIndex(IndexOf(form, name));
        shown.clear();
        form.btnFileInfo()->click();
        EXPECT_FALSE(shown.empty());
        QElapsedTimer waited;
        waited.start();
        while (!shown.empty() && shown.back().find("Dimension: being read") != std::string::npos && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return shown.empty() ? std::string() : shown.back();
    };
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    EXPECT_EQ(form.FileInfoText(-1), "");  // nothing selected
    const std::string folder = form.FileInfoText(IndexOf(form, "pics/"));
    EXPECT_EQ(folder.rfind("Zip Index: ", 0), 0u);
    EXPECT_NE(folder.find("\r\nFolder: pics"), std::string::npos) << folder;
    EXPECT_EQ(std::count(folder.begin(), folder.end(), '\n'), 1);
    const int top = IndexOf(form, "top.txt");
    std::string text = form.FileInfoText(top);
    EXPECT_NE(text.find("\r\nFile: top.txt\r\nCreate Date: "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nSize: 0 KB"), std::string::npos) << text;  // 1023 bytes
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    form.OvantaMView1()->SetEntryFileSize(top, int64_t(5) << 30);   // past 4 GiB
    text = form.FileInfoText(top);
    EXPECT_NE(text.find("\r\nSize: 5242880 KB"), std::string::npos) << text;

    form.cmbContent()->setCurrentIndex(1);
    form.Refresh();
    text = form.FileInfoText(IndexOf(form, "p.png"));
    EXPECT_NE(text.find("\r\nImage: p.png\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nDimension: being read..."), std::string::npos) << text;  // nothing decoded on this thread
    text = fileInfo("p.png");
    EXPECT_NE(text.find("\r\nDimension: 16 x 8"), std::string::npos) << text;
    EXPECT_EQ(text.find("UTC"), std::string::npos) << text;  // local time, no zone name

    // A picture larger than its thumbnail: its own size. A folder without an item: no index.
    std::filesystem::create_directories(dir / "src2/implicit");
    QImage large(480, 320, QImage::Format_RGB32);
    large.fill(Qt::blue);
    large.save(QString::fromStdString(dir / "src2/implicit/large.png"));
    ASSERT_EQ(testsupport::Run("zip -q -r -D ../implicit.zip implicit", dir / "src2"), 0);
    ASSERT_TRUE(form.OpenArchive(dir / "implicit.zip"));
    text = fileInfo("large.png");
    EXPECT_NE(text.find("\r\nDimension: 480 x 320"), std::string::npos) << text;
    form.cmbContent()->setCurrentIndex(0);
    form.Refresh();
    EXPECT_EQ(form.FileInfoText(IndexOf(form, "implicit/")), "Folder: implicit");

    form.cmbSorting()->setCurrentIndex(6);  // Random
    form.cmbSortingChange();
    const std::vector<std::string> random = Names(form);
    form.chkAscending()->setChecked(false);
    form.cmbSortingChange();
    std::vector<std::string> reversed = Names(form);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, random);
}

TEST_F(MainWindow, SelectZipThroughItsDialogAndArchivesThatCannotBeOpenedChangeNothing) {
    TForm1 form;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(dir / "arc.zip"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form.btnSelectZipClick();
    EXPECT_EQ(form.ArchiveFile(), dir / "arc.zip");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));

    // Damaged (a 7z without its end), or not an archive at all: a message, and the window as it was.
    testsupport::WriteFile(dir / "bogus.zip", "not a zip at all");
    ASSERT_EQ(testsupport::Run("7z a -bd -y ../arc.7z top.txt pics >/dev/null", dir / "src"), 0);
    std::string damaged = testsupport::ReadFile(dir / "arc.7z");
    damaged.resize(damaged.size() / 2);
    testsupport::WriteFile(dir / "half.7z", damaged);
    for (const char* name : {"bogus.zip", "half.7z"}) {
        shown.clear();
        EXPECT_FALSE(form.OpenArchive(dir / name));
        ASSERT_EQ(shown.size(), 1u) << name;
        EXPECT_NE(shown[0].find(name), std::string::npos) << shown[0];
        EXPECT_EQ(shown[0].find(name), shown[0].rfind(name)) << "the name once: " << shown[0];
        EXPECT_EQ(form.ArchiveFile(), dir / "arc.zip");
        EXPECT_EQ(form.windowTitle(), "arc.zip - Quorvix");
        EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    }
}

TEST_F(MainWindow, EncryptedNamesAskForThePasswordUntilItOpensOrTheUserGivesUp) {
    ASSERT_EQ(testsupport::Run("7z a -bd -y -mhe=on -pSECRET ../hidden.7z top.txt pics >/dev/null", dir / "src"), 0);
    std::vector<std::string> answers;
    int asked = 0;
    TForm1 form;  // installs the window's own input box: replaced here
    SetPasswordInputQuery([&](const std::string&, const std::string&, std::string& text) {
        if (asked >= int(answers.size())) return false;
        text = answers[size_t(asked++)];
        return true;
    });
    answers = {"wrong"};  // then the user gives up
    EXPECT_FALSE(form.OpenArchive(dir / "hidden.7z"));
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("hidden.7z"), std::string::npos);
    EXPECT_TRUE(form.ArchiveFile().empty());

    asked = 0;
    answers = {"wrong", "SECRET"};
    EXPECT_TRUE(form.OpenArchive(dir / "hidden.7z"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    SetPasswordInputQuery(nullptr);
}

TEST_F(MainWindow, WithoutThePlugInAnArchiveSaysWhyAndNothingChanges) {
    SetArchivePlugInFallbackPlaces({});
    TForm1 form;
    EXPECT_FALSE(form.OpenArchive(dir / "arc.zip"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("arc.zip"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("library"), std::string::npos) << shown[0];
    EXPECT_TRUE(form.ArchiveFile().empty());
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 0);
}

TEST_F(MainWindow, CommandLineForms) {
    TForm1 form;
    form.OpenCommandLine(dir / "arc.zip");
    EXPECT_EQ(form.ArchiveFile(), dir / "arc.zip");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"pics/", "top.txt"}));
    form.OpenCommandLine(dir / "arc.zip/pics/");
    EXPECT_EQ(form.OVFolderTree1()->Folder(), dir / "arc.zip/pics/");
    EXPECT_EQ(Names(form), (std::vector<std::string>{"inner/", "p.png"}));
    form.OpenCommandLine(dir / "src/pics");
    EXPECT_EQ(form.OVFolderTree1()->Folder(), dir / "src/pics");
    EXPECT_EQ(form.windowTitle(), "pics - Quorvix");  // the window says what it shows
    EXPECT_TRUE(shown.empty());

    // A picture of its own stays in the preview (the empty grid's selection never blanks it).
    TForm1 picture;
    picture.show();
    picture.OpenCommandLine(dir / "src/pics/p.png");
    EXPECT_EQ(picture.windowTitle(), "p.png - Quorvix");
    QTest::qWait(400);  // past the grid's preview delay
    EXPECT_EQ(picture.OvantaView1()->GetOVBitmap()->Width(), 16);
    // An entry of an archive: its folder, the entry selected, the picture in the preview.
    picture.OpenCommandLine(dir / "arc.zip/pics/p.png");
    EXPECT_EQ(picture.OVFolderTree1()->Folder(), dir / "arc.zip/pics/");
    ASSERT_GE(picture.OvantaMView1()->SelectedIndex(), 0);
    EXPECT_EQ(picture.OvantaMView1()->EntryFileName(picture.OvantaMView1()->SelectedIndex()), dir / "arc.zip/pics/p.png");
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.OvantaView1()->GetOVBitmap()->Width() == 16; }, 5000));
    // A path that leads nowhere says so, and changes nothing.
    picture.OpenCommandLine(dir / "no/such/photo.jpg");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("no/such/photo.jpg\" does not exist"), std::string::npos) << shown[0];
    EXPECT_EQ(picture.ArchiveFile(), dir / "arc.zip");

    // An archive whose name says nothing of its kind opens by its content, folders and all.
    std::filesystem::copy_file(dir / "arc.zip", dir / "noext");
    picture.OpenCommandLine(dir / "noext");
    EXPECT_EQ(picture.ArchiveFile(), dir / "noext");
    EXPECT_EQ(picture.windowTitle(), "noext - Quorvix");
    EXPECT_EQ(Names(picture), (std::vector<std::string>{"pics/", "top.txt"}));
    picture.OVFolderTree1()->SetFolder(dir / "noext/pics/");
    EXPECT_EQ(Names(picture), (std::vector<std::string>{"inner/", "p.png"}));
    EXPECT_TRUE(picture.btnOpenParent()->isEnabled());
    picture.btnOpenParentClick();
    EXPECT_EQ(Names(picture), (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_EQ(shown.size(), 1u);

    // Browsing the machine's folders, an archive chosen in the tree is the one the window names
    // and extracts from.
    picture.OpenCommandLine(dir / "src");
    picture.OVFolderTree1()->SetFolder(dir / "arc.zip/");
    EXPECT_EQ(picture.ArchiveFile(), dir / "arc.zip");
    EXPECT_EQ(picture.windowTitle(), "arc.zip - Quorvix");
    EXPECT_EQ(Names(picture), (std::vector<std::string>{"pics/", "top.txt"}));
    picture.OVFolderTree1()->SetFolder(dir / "src");
    EXPECT_EQ(picture.ArchiveFile(), "");
    EXPECT_EQ(picture.windowTitle(), "src - Quorvix");  // the folder shown
}

TEST_F(MainWindow, AFillThatLoadsEveryPictureShowsProgressAndStopsOnCancel) {
    std::filesystem::create_directories(dir / "many");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int i = 0; i < 60; ++i) picture.save(QString::fromStdString(dir / ("many/p" + std::to_string(i) + ".png")));
    ASSERT_EQ(testsupport::Run("zip -q -r ../many.zip .", dir / "many"), 0);
    TForm1 form;
    form.show();
    form.chkLoadOnDemand()->setChecked(false);
    form.cmbContent()->setCurrentIndex(1);
    bool barSeen = false;
    QTimer::singleShot(0, [&] {
        barSeen = form.ProgressBar1()->isVisible() && form.btnCancel()->isVisible();
        EXPECT_FALSE(form.btnSelectZip()->isEnabled());  // the other commands wait
        form.btnCancelClick();
    });
    ASSERT_TRUE(form.OpenArchive(dir / "many.zip"));
    EXPECT_TRUE(barSeen);
    EXPECT_LT(form.OvantaMView1()->EntryCount(), 60);  // stopped
    EXPECT_FALSE(form.ProgressBar1()->isVisible());
    EXPECT_TRUE(form.btnSelectZip()->isEnabled());
    form.Refresh();  // not stopped: every picture
    EXPECT_EQ(form.OvantaMView1()->EntryCount(), 60);
    EXPECT_TRUE(shown.empty());
}

// The extract buttons' work and the double-click on a file entry, as the window runs them.
using MainWindowExtraction = IsolatedStartUp;

TEST_F(MainWindowExtraction, ExtractionsEndWithTheBarHiddenAFailureSaysWhyAndAnEntryOpensFromAPrivateCopy) {
    testsupport::TempDir dir;
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    std::filesystem::create_directories(dir / "src/a");
    testsupport::WriteFile(dir / "src/top.txt", "top");
    testsupport::WriteFile(dir / "src/a/x.txt", "x");
    ASSERT_EQ(testsupport::Run("zip -q -r ../arc.zip top.txt a", dir / "src"), 0);
    std::vector<std::string> shown;
    ov::SetMessageHooks({[&](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});

    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "arc.zip"));
    for (int i = 0; i < 200 && form.OvantaMView1()->EntryCount() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(form.OvantaMView1()->EntryCount(), 2);  // the folder "a" and top.txt

    // Everything with its folders; meanwhile what cannot run beside it is disabled and the bar
    // says why; the bar goes away at the end.
    ASSERT_TRUE(form.ExtractTo(dir / "out", false));
    EXPECT_FALSE(form.btnSelectZip()->isEnabled());
    EXPECT_FALSE(form.btnExtractAll()->isEnabled());
    EXPECT_TRUE(form.ProgressBar1()->isVisible());
    EXPECT_TRUE(form.ProgressBar1()->format().startsWith("Extracting"));
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_TRUE(form.btnSelectZip()->isEnabled());
    EXPECT_TRUE(form.btnExtractAll()->isEnabled());
    EXPECT_EQ(testsupport::ListFiles(dir / "out"), (std::vector<std::string>{"a/x.txt", "top.txt"}));
    EXPECT_FALSE(form.ProgressBar1()->isVisible());
    EXPECT_FALSE(form.btnCancel()->isVisible());
    EXPECT_TRUE(shown.empty());

    // Again into the same folder: one question for the taken names ("Apply to all"), both kept.
    int asked = 0;
    ov::SetMessageHooks({[&](const QString& text) { shown.push_back(text.toStdString()); }, {}, [&](const QString&) {
                             ++asked;
                             return ov::TNameTakenReply{ov::TNameTakenAnswer::KeepBoth, true};
                         }});
    ASSERT_TRUE(form.ExtractTo(dir / "out", false));
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(testsupport::ListFiles(dir / "out"),
              (std::vector<std::string>{"a/x (2).txt", "a/x.txt", "top (2).txt", "top.txt"}));
    EXPECT_TRUE(shown.empty());  // what the user chose is not told back
    ov::SetMessageHooks({[&](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});

    // Nothing selected: silent. A destination that cannot be written: the reason.
    form.OvantaMView1()->DeselectAll();
    form.ExtractTo(dir / "out", true);
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_TRUE(shown.empty());
    testsupport::WriteFile(dir / "blocked", "a file where the folder should be");
    form.ExtractTo(dir / "blocked/sub", false);
    form.OvantaMView1()->MIO().WaitForEnd();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("The extraction failed: ", 0), 0u) << shown[0];

    // A double-click on a file entry opens a private copy of it.
    std::string opened;
    form.OnOpenEntry = [&](const std::string& path) { opened = path; };
    for (int i = 0; i < form.OvantaMView1()->EntryCount(); ++i)
        if (form.OvantaMView1()->EntryKind(i) != 2) form.OvantaMView1()->SetSelectedIndex(i);
    form.OvantaMView1DblClick();
    form.OvantaMView1()->MIO().WaitForEnd();
    EXPECT_EQ(opened.rfind(dir / "cache/quorvix/open/", 0), 0u) << opened;
    EXPECT_EQ(std::filesystem::path(opened).filename(), "top.txt");
    EXPECT_EQ(testsupport::ReadFile(opened), "top");

    // An archive dropped on the window opens (a plain file beside it is passed over).
    std::filesystem::copy_file(dir / "arc.zip", dir / "other.zip");
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "blocked")),
                     QUrl::fromLocalFile(QString::fromStdString(dir / "other.zip"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_EQ(form.ArchiveFile(), dir / "other.zip");
    ov::SetMessageHooks({});
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
