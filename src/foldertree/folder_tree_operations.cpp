// What the user does with folders in the tree: renaming (never over an existing name), deleting
// (to the trash, or for good after a question), dropping files in (never a folder into itself),
// the tree's own menu of verbs, check boxes and the shortcut keys of the settings.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/global_settings.h"
#include "core/string_utils.h"
#include "foldertree/folder_tree.h"
#include "platform/clipboard_files.h"
#include "platform/file_operations.h"
#include "platform/message_box.h"
#include "platform/shell_execute.h"
#include "platform/shell_file_operations.h"

namespace {

// Settings' shortcut entries the tree knows.
enum { kShortcutProperties = 16, kShortcutDelete = 17, kShortcutRename = 29, kShortcutRefresh = 30, kShortcutMenu = 32 };

// The key as a shortcut value of the settings: virtual-key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
uint16_t ShortcutOf(const QKeyEvent& event) {
    // Function keys use the Windows virtual-key numbering: F1 maps to 112, so F2 gives 113 and
    // Ctrl+F5 gives 116 | 0x4000 = 16500.
    const int key = event.key();
    uint16_t code = 0;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) code = uint16_t(112 + (key - Qt::Key_F1));
    else if (key >= Qt::Key_A && key <= Qt::Key_Z) code = uint16_t('A' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) code = uint16_t('0' + (key - Qt::Key_0));
    else if (key == Qt::Key_Delete) code = 46;
    else if (key == Qt::Key_Return || key == Qt::Key_Enter) code = 13;
    else if (key == Qt::Key_Menu) code = 93;
    // A key outside the mapped set gives 0, which callers treat as no shortcut at all.
    if (!code) return 0;
    const Qt::KeyboardModifiers m = event.modifiers();
    if (m & Qt::ShiftModifier) code |= 0x2000;
    if (m & Qt::ControlModifier) code |= 0x4000;
    if (m & Qt::AltModifier) code |= 0x8000;
    return code;
}

}  // namespace

bool TOVFolderTree::Confirm(const QString& question) {
    // A set OnConfirm handler replaces the yes/no dialog entirely.
    if (OnConfirm) return OnConfirm(question);
    return ov::AskYesNo(this, question);
}

bool TOVFolderTree::Renamable(const TOVFolderNode* node) const {
    // The path length check excludes "/" and the empty path as well as the tree's root node.
    return node && node->Kind == nkDirectory && node != RootNode() && node->Path.size() > 1;
}

void TOVFolderTree::SetCheckBoxes(bool value) {
    if (checkBoxes_ == value) return;
    checkBoxes_ = value;
    // Model flags read checkBoxes_ each time they are queried, so a repaint is enough to show or
    // hide the boxes.
    viewport()->update();
}

bool TOVFolderTree::RenameFolder(TOVFolderNode* node, const std::string& name, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Every failure returns false and fills error when one is given; renaming to the current name
    // also returns false, but sets no error.
    if (ReadOnly) return fail("The tree is read-only");
    if (!Renamable(node)) return fail("This folder cannot be renamed");
    if (!IsPlainFileName(name))
        return fail("Not a folder name: \"" + name + "\"");
    if (node->Caption.toStdString() == name) return false;
    const std::string from = node->Path;
    const std::string to = ov::ExtractFilePath(from) + name;
    // Never over an existing file or folder: plain rename() would silently replace an empty one.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) != 0)
        return fail(std::string("Cannot rename: ") + std::strerror(errno));
    // The node and everything below it follow the new path.
    std::vector<TOVFolderNode*> stack{node};
    // The node and every descendant get the new prefix: moving from "/data/old" to "/data/new"
    // turns "/data/old/x" into "/data/new/x". Archive folder paths are relative to their archive
    // and are left alone.
    while (!stack.empty()) {
        TOVFolderNode* n = stack.back();
        stack.pop_back();
        if (n->Kind != nkArchiveFolder && n->Path.compare(0, from.size(), from) == 0) n->Path = to + n->Path.substr(from.size());
        for (auto& child : n->Children) stack.push_back(child.get());
    }
    // The caption changes before the parent is refilled, so the merge finds this node under its
    // new name and keeps its subtree instead of replacing it.
    node->Caption = QString::fromStdString(name);
    NodeChanged(node);
    if (node->Parent) FillNode(node->Parent, true);  // sorted again with the new name
    // Listeners hear about the change only when the renamed folder is the selected one, since only
    // then does the selected path change.
    if (NodeAt(currentIndex()) == node) NotifyFolderChange();
    return true;
}

bool TOVFolderTree::DeleteFolder(TOVFolderNode* node, bool permanently) {
    if (ReadOnly || !Renamable(node)) return false;
    const std::string path = node->Path;
    const QString shown = QString::fromStdString(path);
    // With permanently set, the folder is removed outright after a confirmation; otherwise it is
    // moved to the trash after a different confirmation.
    if (permanently) {
        // Gone for good: always asked first.
        if (!Confirm(QString("Delete \"%1\" and everything in it for good?").arg(shown))) return false;
        std::error_code failed;
        // The error_code overload of remove_all does not throw, and it can leave a folder partly
        // deleted.
        std::filesystem::remove_all(path, failed);
        if (failed) {
            ov::ShowMessageBox(this, QString("Cannot delete \"%1\": %2").arg(shown, QString::fromStdString(failed.message())));
            FillNode(node->Parent, true);  // what was deleted before the failure is gone
            return false;
        }
    } else {
        if (!Confirm(QString("Move \"%1\" to the trash?").arg(shown))) return false;
        if (const TOVError error = MoveToTrash(path); error.Failed()) {
            ov::ShowMessageBox(this, QString::fromStdString(error.Message));
            return false;
        }
    }
    // The fresh listing no longer has the node, so the merge destroys it; node must not be used
    // after this line.
    FillNode(node->Parent, true);  // a renamable node is never the root: its parent is a folder
    return true;
}

bool TOVFolderTree::CanDrop(const TOVFolderNode* target, const std::vector<std::string>& paths) const {
    // Drops go only onto folders on disk, in a writable tree, with at least one path.
    if (ReadOnly || !target || (target->Kind != nkDirectory && target->Kind != nkPlace) || paths.empty()) return false;
    const std::string into = target->Path;
    // A single bad source, whether empty or matching the existing check, rejects the whole drop.
    for (const std::string& raw : paths) {
        const std::string path = ov::ExcludeTrailingPathDelimiter(raw);
        if (path.empty() || IsSameOrBelow(into, path)) return false;  // a folder into itself or below itself
    }
    return true;
}

bool TOVFolderTree::DropFiles(TOVFolderNode* target, const std::vector<std::string>& paths, bool move) {
    if (!CanDrop(target, paths)) return false;
    // A name already taken in the target gets "name (2)": nothing there is replaced.
    const bool all = ShellFileOperation(this, move ? ovfoMove : ovfoCopy, paths, target->Path, ShowErrors, true, false,
                                        true, true);
    // The whole tree is rebuilt because moved sources may have come from other branches. The
    // operation's result is returned only after the rebuild.
    RefreshTree();
    return all;
}

void TOVFolderTree::CopyFolderToClipboard(TOVFolderNode* node, bool cut) {
    // Only folders on disk go to the clipboard, as a single path.
    if (!node || (node->Kind != nkDirectory && node->Kind != nkPlace)) return;
    if (cut) CutFilesToClipboard({node->Path});
    else CopyFilesToClipboard({node->Path});
}

bool TOVFolderTree::PasteFromClipboard(TOVFolderNode* node) {
    std::vector<std::string> paths;
    bool cut = false;
    // Clipboard paths pass the same checks as a drop, so pasting a folder into itself is refused
    // before any file is touched.
    if (!ReadClipboardFiles(&paths, cut) || !CanDrop(node, paths)) return false;
    return PasteFilesFromClipboard(this, node->Path, ShowErrors, true, false, true);
}

std::unique_ptr<QMenu> TOVFolderTree::MakeContextMenu(TOVFolderNode* node) {
    auto menu = std::make_unique<QMenu>(this);
    // The verbs find their node again by path: the tree may change while the menu is open.
    const std::string path = NodePath(node);
    // The path is captured by value; FindNodeByPath may return null if the folder has gone since
    // the menu opened.
    auto find = [this, path]() -> TOVFolderNode* { return FindNodeByPath(path, false); };
    menu->addAction("Open", this, [this, find] { ExpandNode(find()); });
    if (!ReadOnly && Renamable(node)) {
        menu->addAction("Rename", this, [this, find] {
            if (TOVFolderNode* n = find()) {
                setCurrentIndex(IndexOf(n));
                edit(IndexOf(n));
            }
        });
        menu->addAction("Cut", this, [this, find] { CopyFolderToClipboard(find(), true); });
        menu->addAction("Copy", this, [this, find] { CopyFolderToClipboard(find(), false); });
        menu->addAction("Paste", this, [this, find] { PasteFromClipboard(find()); });
        menu->addAction("Move to Trash", this, [this, find] {
            // Shift held when chosen: for good.
            DeleteFolder(find(), QApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
    }
    menu->addSeparator();
    // Refresh is offered even on read-only trees and on nodes that cannot be renamed.
    menu->addAction("Refresh", this, [this] { RefreshTree(); });
    return menu;
}

void TOVFolderTree::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = event->pos();
    TOVFolderNode* node = nullptr;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        node = NodeAt(currentIndex());
        if (!node) return;
        const QRect item = visualRect(currentIndex());
        // Keyboard menus open a quarter of the way into the current item: a rect at left 0, width
        // 200, top 40 and height 20 gives (50, 45).
        at = QPoint(item.left() + item.width() / 4, item.top() + item.height() / 4);
    } else {
        node = NodeAt(indexAt(viewport()->mapFrom(this, event->pos())));
        at = viewport()->mapFrom(this, event->pos());
    }
    if (!node) return;
    bool allow = true;
    // The OnPopupMenu handler can cancel any menu by clearing allow.
    if (OnPopupMenu) OnPopupMenu(*this, node, allow);
    if (!allow) return;
    if (PopupMenuUseSystem) {
        // The built-in menu is made for each event and destroyed when exec returns. A custom
        // PopupMenu is shown without waiting instead.
        std::unique_ptr<QMenu> menu = MakeContextMenu(node);
        menu->exec(viewport()->mapToGlobal(at));
    } else if (PopupMenu) {
        PopupMenu->popup(viewport()->mapToGlobal(at));
    }
}

bool TOVFolderTree::HandleShortcut(QKeyEvent* event) {
    const uint16_t code = ShortcutOf(*event);
    if (!code) return false;
    TOVFolderNode* node = NodeAt(currentIndex());
    // Ctrl+C, Ctrl+X and Ctrl+V are handled before the settings' shortcuts and need Ctrl alone;
    // Ctrl+C passes the earlier check as 'C' | 0x4000.
    if (!ReadOnly && event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_C: CopyFolderToClipboard(node, false); return true;
        case Qt::Key_X: CopyFolderToClipboard(node, true); return true;
        case Qt::Key_V: PasteFromClipboard(node); return true;
        default: break;
        }
    }
    const TOVGlobalSettings& settings = GlobalSettings();
    // Refresh works even when the tree is read-only.
    if (code == settings.Shortcut(kShortcutRefresh)) {
        RefreshTree();
        return true;
    }
    if (ReadOnly) return false;
    // The stored Delete shortcut matches with its modifiers stripped or with Shift added, and
    // Shift means delete for good. A stored 46 matches 46, and Shift+Delete matches 46 | 0x2000 =
    // 8238.
    if (code == (settings.Shortcut(kShortcutDelete) & 0xFF) || code == (settings.Shortcut(kShortcutDelete) | 0x2000)) {
        DeleteFolder(node, event->modifiers() & Qt::ShiftModifier);
        return true;
    }
    if (code == settings.Shortcut(kShortcutRename)) {
        if (node && Renamable(node)) edit(currentIndex());
        return true;
    }
    // The menu key is reported as handled only when the built-in menu is used and no custom menu
    // is set; otherwise it is reported as unhandled.
    if (code == settings.Shortcut(kShortcutMenu)) return PopupMenuUseSystem && !PopupMenu;
    if (code == settings.Shortcut(kShortcutProperties)) {
        std::string error;
        if (node && !NodePath(node).empty() && !ShellShowProperties(NodePath(node), error))
            ov::ShowMessageBox(this, QString::fromStdString(error));
        return true;
    }
    return false;
}

void TOVFolderTree::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted on entry; whether it can land is checked per position in
    // dragMoveEvent.
    if (AutoDropFiles && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TOVFolderTree::dragMoveEvent(QDragMoveEvent* event) {
    TOVFolderNode* target = NodeAt(indexAt(event->position().toPoint()));
    if (AutoDropFiles && CanDrop(target, LocalFilesOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();  // not on a folder on disk, or a folder onto itself
}

void TOVFolderTree::dropEvent(QDropEvent* event) {
    TOVFolderNode* target = NodeAt(indexAt(event->position().toPoint()));
    const std::vector<std::string> paths = LocalFilesOf(event->mimeData());
    // AutoDropFiles is a bit set. Shift makes the drop a move only when moves are allowed;
    // otherwise the drop is a copy, which needs the copy bit.
    const bool move = (event->modifiers() & Qt::ShiftModifier) && (AutoDropFiles & ovdaMove);
    if (!AutoDropFiles || !CanDrop(target, paths) || (!move && !(AutoDropFiles & ovdaCopy))) {
        event->ignore();
        return;
    }
    DropFiles(target, paths, move);
    event->acceptProposedAction();
}

// Qt's offered actions are ignored; the allowed actions come from AutoDragFiles.
void TOVFolderTree::startDrag(Qt::DropActions) {
    const TOVFolderNode* node = NodeAt(currentIndex());
    // Folders on disk only, and never the file system's root.
    if (!AutoDragFiles || !node || (node->Kind != nkDirectory && node->Kind != nkPlace) || node->Path.size() <= 1) return;
    // QDrag takes ownership of the mime data given to setMimeData.
    auto* data = new QMimeData;  // owned by the drag
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(node->Path))});
    QDrag drag(this);
    drag.setMimeData(data);
    Qt::DropActions actions;
    if (AutoDragFiles & ovdaCopy) actions |= Qt::CopyAction;
    if (AutoDragFiles & ovdaMove) actions |= Qt::MoveAction;
    // exec blocks until the drop ends. A move means the folder has left its place, so the tree is
    // rebuilt.
    if (drag.exec(actions) == Qt::MoveAction) RefreshTree();
}
