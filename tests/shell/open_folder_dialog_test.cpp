// The folder picker: the typed folder and its error box, the new-folder button, the folder kept
// between runs, and the events around a cancelled run.
#include "shell/open_folder_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "foldertree/folder_tree.h"
#include "platform/message_box.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TOVFolderPickerDialog* OpenPicker() { return qobject_cast<TOVFolderPickerDialog*>(QApplication::activeModalWidget()); }

TEST(OpenFolderDialog, TypedFoldersAreCheckedAndTheChoiceIsKept) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "a/b");
    std::vector<std::string> shown;
    ov::SetMessageHooks({[&](const QString& text) { shown.push_back(text.toStdString()); }, {}, {}});

    TOVOpenFolderDialog picker;
    EXPECT_EQ(picker.Options, 43u);
    picker.Folder = dir / "a";
    int shows = 0, closes = 0;
    picker.OnShow = [&](TOVOpenFolderDialog&) { ++shows; };
    picker.OnClose = [&](TOVOpenFolderDialog&) { ++closes; };
    bool checked = false;
    QTimer::singleShot(0, [&] {
        TOVFolderPickerDialog* dialog = OpenPicker();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->EditBox(), nullptr);
        ASSERT_NE(dialog->NewFolderButton(), nullptr);
        EXPECT_TRUE(dialog->EditBox()->isVisible());
        EXPECT_TRUE(dialog->NewFolderButton()->isVisible());
        EXPECT_EQ(dialog->Tree()->Folder(), dir / "a");  // the folder it was given, selected
        EXPECT_EQ(dialog->EditBox()->text().toStdString(), dir / "a");
        dialog->EditBox()->setText("no such folder");
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());  // kept open after the error box
        EXPECT_EQ(shown, std::vector<std::string>{"\"no such folder\" is not a valid folder"});
        dialog->EditBox()->setText("b");  // below the selected folder
        checked = true;
        dialog->accept();
    });
    EXPECT_TRUE(picker.Browse());
    EXPECT_TRUE(checked);
    EXPECT_EQ(picker.Folder, dir / "a/b");
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);

    // The next run opens at the last choice; a cancel changes nothing and still closes.
    QTimer::singleShot(0, [&] {
        TOVFolderPickerDialog* dialog = OpenPicker();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Tree()->Folder(), dir / "a/b");
        dialog->reject();
    });
    EXPECT_FALSE(picker.Browse());
    EXPECT_EQ(picker.Folder, dir / "a/b");
    EXPECT_EQ(closes, 2);

    // A folder that has gone is no preselection.
    fs::remove_all(dir / "a/b");
    QTimer::singleShot(0, [&] {
        TOVFolderPickerDialog* dialog = OpenPicker();
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->Tree()->Folder(), dir / "a/b");
        dialog->reject();
    });
    EXPECT_FALSE(picker.Browse());
    EXPECT_EQ(picker.Folder, "");
    ov::SetMessageHooks({});
}

TEST(OpenFolderDialog, NewFoldersGetFreeNamesAndOptionsHideTheControls) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "root/in/New Folder");
    TOVFolderPickerDialog dialog("Extract to", dir / "root/in", dir / "root", kDefaultOpenFolderOptions, nullptr);
    EXPECT_EQ(dialog.Tree()->Folder(), dir / "root/in");
    EXPECT_TRUE(dialog.MakeNewFolder());
    EXPECT_TRUE(fs::is_directory(dir / "root/in/New Folder (2)"));
    EXPECT_EQ(dialog.Tree()->Folder(), dir / "root/in/New Folder (2)");  // selected, to be named

    TOVFolderPickerDialog plain("", {}, dir / "root", foValidateFolder, nullptr);
    EXPECT_EQ(plain.EditBox(), nullptr);
    EXPECT_EQ(plain.NewFolderButton(), nullptr);
}

}  // namespace
