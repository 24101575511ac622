// The file context menu (one folder's items only, the verbs and the handler's say, rename through
// the input box) and the file drop target (the effect table, Shift, the owner's override,
// registration).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/clipboard_files.h"
#include "platform/input_box.h"
#include "shell/file_drag_drop.h"
#include "shell/shell_context_menu.h"
#include "support/test_support.h"

namespace {

// Collects the verb stored in each non-separator action's data, in menu order. With enabledOnly
// set, disabled actions are left out, so a verb can be present yet missing from the result.
std::vector<std::string> Verbs(const QMenu& menu, bool enabledOnly) {
    std::vector<std::string> verbs;
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && (!enabledOnly || action->isEnabled())) verbs.push_back(action->data().toString().toStdString());
    return verbs;
}

// Returns the first action whose data equals the verb, or null when no action carries it.
QAction* Action(const QMenu& menu, const std::string& verb) {
    for (QAction* action : menu.actions())
        if (action->data().toString().toStdString() == verb) return action;
    return nullptr;
}

TEST(ShellContextMenu, OnlyForOneFolderItemsWithTheVerbsAndTheHandlersSay) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "a.txt", "a");
    testsupport::WriteFile(dir / "b.txt", "b");
    QWidget owner;
    // An empty list, paths in two folders, folders that differ only in letter case (compared
    // exactly, so two folders) and a relative path each give no menu at all.
    EXPECT_EQ(BuildShellContextMenu(&owner, {}), nullptr);
    EXPECT_EQ(BuildShellContextMenu(&owner, {dir / "a.txt", "/etc/hostname"}), nullptr);  // two folders
    EXPECT_EQ(BuildShellContextMenu(&owner, {"/tmp/Q/x", "/tmp/q/y"}), nullptr);          // exact comparison
    EXPECT_EQ(BuildShellContextMenu(&owner, {"relative.txt"}), nullptr);

    std::vector<std::string> asked;
    // Records each verb with its path count. Only delete is marked handled, so copy still runs its
    // default clipboard work while delete is left to the owner and a.txt survives.
    auto handler = [&](QWidget*, const std::vector<std::string>& paths, bool& handled, const std::string& verb) {
        asked.push_back(verb + ":" + std::to_string(paths.size()));
        handled = verb == "delete";  // the owner deletes its own way
    };
    std::unique_ptr<QMenu> menu = BuildShellContextMenu(&owner, {dir / "a.txt", dir / "b.txt"}, handler);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Verbs(*menu, false),
              (std::vector<std::string>{"open", "explore", "cut", "copy", "delete", "rename", "properties"}));
    EXPECT_FALSE(Action(*menu, "rename")->isEnabled());  // one item at a time

    // cut starts true, so the false read back afterwards proves the copy verb wrote a non-cut
    // clipboard entry with both paths.
    Action(*menu, "copy")->trigger();
    std::vector<std::string> files;
    bool cut = true;
    ASSERT_TRUE(ReadClipboardFiles(&files, cut));
    EXPECT_EQ(files, (std::vector<std::string>{dir / "a.txt", dir / "b.txt"}));
    EXPECT_FALSE(cut);
    Action(*menu, "delete")->trigger();
    EXPECT_TRUE(testsupport::Exists(dir / "a.txt"));  // handled by the owner
    EXPECT_EQ(asked, (std::vector<std::string>{"copy:2", "delete:2"}));

    // A folder alone can take a paste; without the rename flag there is no rename.
    menu = BuildShellContextMenu(&owner, {dir.Path()}, {}, ovcmExplore);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Verbs(*menu, true), (std::vector<std::string>{"open", "explore", "cut", "copy", "paste", "delete", "properties"}));
}

TEST(ShellContextMenu, RenameAsksThroughTheInputBoxWithTheNameToEdit) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "a.txt", "a");
    QWidget owner;
    std::string offered;
    // The hook answers in place of the dialog: it records the text offered, which is the bare file
    // name rather than the full path, and returns b.txt as an accepted answer. It is reset right
    // after the trigger so later tests are not answered by it.
    ov::SetInputHook([&](const std::string&, std::string& text) {
        offered = text;
        text = "b.txt";
        return true;
    });
    std::unique_ptr<QMenu> menu = BuildShellContextMenu(&owner, {dir / "a.txt"});
    ASSERT_NE(menu, nullptr);
    Action(*menu, "rename")->trigger();
    ov::SetInputHook({});
    EXPECT_EQ(offered, "a.txt");
    EXPECT_FALSE(testsupport::Exists(dir / "a.txt"));
    EXPECT_TRUE(testsupport::Exists(dir / "b.txt"));
}

// Copy wins when both actions are allowed and Shift is up. Shift picks Move only where Move is
// allowed, and with no actions the effect is none whatever Shift says.
TEST(FileDragDrop, EffectTable) {
    const struct {
        TOVFileDragDropActions actions;
        bool shift;
        TOVDropEffect effect;
    } cases[] = {{ovdaCopy | ovdaMove, false, ovdeCopy}, {ovdaCopy | ovdaMove, true, ovdeMove},
                 {ovdaCopy, false, ovdeCopy},            {ovdaCopy, true, ovdeCopy},
                 {ovdaMove, false, ovdeMove},            {ovdaMove, true, ovdeMove},
                 {0, false, ovdeNone},                   {0, true, ovdeNone}};
    for (const auto& c : cases) EXPECT_EQ(DefaultDropEffect(c.actions, c.shift), c.effect) << int(c.actions) << c.shift;
}

TEST(FileDragDrop, DropsReachTheOwnerWithTheEffectAndRegistrationFollowsTheControl) {
    QWidget target;
    target.resize(100, 100);
    TOVFileDragDrop drop;
    // Order matters: enabling before a control exists is dropped. SetDropControl must come first;
    // then SetDropEnabled registers the target and turns on its acceptDrops.
    drop.SetDropEnabled(true);  // no control yet: ignored
    EXPECT_FALSE(drop.DropEnabled());
    drop.SetDropControl(&target);
    drop.SetDropEnabled(true);
    EXPECT_TRUE(drop.Registered());
    EXPECT_TRUE(target.acceptDrops());

    int begun = 0;
    std::vector<std::string> dropped;
    int droppedEffect = 0;
    drop.OnBeginFileDrop = [&](TOVFileDragDrop&) { ++begun; };
    drop.OnFileDrop = [&](TOVFileDragDrop&, int, int, const std::vector<std::string>& files, int effect) {
        dropped = files;
        droppedEffect = effect;
    };
    QMimeData data;
    // The https URL is no local file, so only the /tmp path is expected to reach OnFileDrop.
    data.setUrls({QUrl::fromLocalFile("/tmp/x.zip"), QUrl("https://example.org/y.zip")});
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;

    // A plain enter is accepted as Copy and fires OnBeginFileDrop once. The following move with
    // Shift held turns the action to Move.
    QDragEnterEvent enter(QPoint(10, 10), both, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(begun, 1);
    QDragMoveEvent shifted(QPoint(20, 20), both, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&target, &shifted);
    EXPECT_EQ(shifted.dropAction(), Qt::MoveAction);

    QDropEvent release(QPointF(20, 20), both, &data, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(&target, &release);
    EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/x.zip"});  // local files only
    // The effect passed to OnFileDrop for the Shift-held release is 2.
    EXPECT_EQ(droppedEffect, 2);

    // The owner may refuse at a point.
    drop.OnGetDragDropEffect = [](TOVFileDragDrop&, int, int, int, TOVDropEffect& effect) { effect = ovdeNone; };
    QDragMoveEvent refused(QPoint(30, 30), both, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // Clearing the control undoes the whole registration: the drop is no longer registered or
    // enabled, and the former target stops accepting drops.
    drop.SetDropControl(nullptr);
    EXPECT_FALSE(drop.Registered());
    EXPECT_FALSE(drop.DropEnabled());
    EXPECT_FALSE(target.acceptDrops());
}

}  // namespace
