/*
 * Builds a QMenu of file verbs for paths that share one parent folder, and runs the chosen verb
 * when the menu is shown. Each action keeps its verb in its data. When triggered, it first offers
 * the verb to the caller's handler and runs it through RunVerb only when the handler left handled
 * false. ShowShellContextMenu builds the menu and runs it modally at a point in the owner's
 * coordinates.
 */
#include "shell/shell_context_menu.h"

#include <QMenu>
#include <filesystem>

#include "core/string_utils.h"
#include "platform/clipboard_files.h"
#include "platform/file_operations.h"
#include "platform/input_box.h"
#include "platform/message_box.h"
#include "platform/shell_execute.h"
#include "platform/shell_file_operations.h"

namespace {

using ov::ExcludeTrailingPathDelimiter;

// Finds the parent folder by the last slash after trimming: "/a/b" gives "/a", "/a" gives "/"
// (slash at index 0), and a path without a slash gives an empty string.
std::string ParentOf(const std::string& path) {
    const std::string trimmed = ExcludeTrailingPathDelimiter(path);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// Unknown verbs do nothing. Only the open, explore and properties branch catches exceptions; it
// shows their text in a message box, and an exception ends the loop over the remaining paths.
void RunVerb(QWidget* owner, const std::vector<std::string>& paths, const std::string& verb) {
    if (verb == "open" || verb == "explore" || verb == "properties") {
        const TShellExecuteVerb shell = verb == "open" ? sevDefault : verb == "explore" ? sevExplore : sevProperties;
        try {
            for (const std::string& path : paths) ShellOpenFile(owner, path, shell);
        } catch (const std::exception& error) {
            ov::ShowMessageBox(owner, QString::fromStdString(error.what()));
        }
    } else if (verb == "cut") {
        CutFilesToClipboard(paths);
    } else if (verb == "copy") {
        CopyFilesToClipboard(paths);
    } else if (verb == "paste") {
        // The first path is the paste target; the menu offers Paste only for a single existing
        // folder.
        PasteFilesFromClipboard(owner, paths.front(), true, true, true, true);
    } else if (verb == "delete") {
        ShellDeleteFiles(owner, paths, true, true, true, true);
    } else if (verb == "rename") {
        const std::string name = std::filesystem::path(ExcludeTrailingPathDelimiter(paths.front())).filename().string();
        std::string typed = name;
        // Renames only when the dialog is accepted and the typed name is non-empty and changed.
        if (ov::InputQuery("Rename", "New name:", typed, /*masked=*/false, owner) && !typed.empty() && typed != name)
            ShellRenameFile(owner, paths.front(), typed, true, true, true, false);
    }
}

}  // namespace

std::unique_ptr<QMenu> BuildShellContextMenu(QWidget* owner, const std::vector<std::string>& paths,
                                             TOVShellVerbHandler handler, unsigned flags) {
    if (paths.empty()) return nullptr;
    // Every item must be in the first one's folder, compared exactly (names are case-sensitive).
    const std::string folder = ParentOf(paths.front());
    // A relative path fails the leading-slash test, so a menu is built only for absolute paths.
    for (const std::string& path : paths)
        if (path.empty() || path[0] != '/' || ParentOf(path) != folder) return nullptr;
    if (flags == 0) flags = ovcmDefaultFlags;

    auto menu = std::make_unique<QMenu>(owner);
    auto add = [&](const QString& caption, const std::string& verb, bool enabled = true) {
        QAction* action = menu->addAction(caption);
        action->setData(QString::fromStdString(verb));
        action->setEnabled(enabled);
        // The slot copies owner, paths, handler and verb, so it stays valid after this function
        // returns; menu.get() as context ties the connection's life to the menu's.
        QObject::connect(action, &QAction::triggered, menu.get(), [owner, paths, handler, verb] {
            bool handled = false;
            if (handler) handler(owner, paths, handled, verb);
            if (!handled) RunVerb(owner, paths, verb);
        });
    };
    const bool oneFolder = paths.size() == 1 && DirectoryExists(paths.front());
    add("Open", "open");
    if (flags & ovcmExplore) add("Show in Folder", "explore");
    menu->addSeparator();
    add("Cut", "cut");
    add("Copy", "copy");
    if (oneFolder) add("Paste", "paste", ClipboardHasFiles());
    menu->addSeparator();
    add("Move to Trash", "delete");
    // Rename stays visible for several paths but is enabled only for one.
    if (flags & ovcmCanRename) add("Rename...", "rename", paths.size() == 1);
    menu->addSeparator();
    add("Properties", "properties");
    return menu;
}

bool ShowShellContextMenu(QWidget* owner, const std::vector<std::string>& paths, QPoint at, TOVShellVerbHandler handler,
                          unsigned flags) {
    std::unique_ptr<QMenu> menu = BuildShellContextMenu(owner, paths, std::move(handler), flags);
    if (!menu) return false;
    menu->exec(owner ? owner->mapToGlobal(at) : at);
    return true;
}
