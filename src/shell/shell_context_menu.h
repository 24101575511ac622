#pragma once
// The menu a file manager shows for a set of files: open, show in folder, cut, copy, paste,
// move to the trash, rename, properties. GUI thread.
#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

// Query flags of the menu (as the shell's): 0 means explore and can-rename.
enum : unsigned { ovcmExplore = 0x4, ovcmCanRename = 0x10, ovcmDefaultFlags = ovcmExplore | ovcmCanRename };

// Called with the chosen verb ("open", "explore", "cut", "copy", "paste", "delete", "rename",
// "properties") before it runs; setting handled keeps it from running.
using TOVShellVerbHandler =
    std::function<void(QWidget* owner, const std::vector<std::string>& paths, bool& handled, const std::string& verb)>;

// The menu for paths, or none when there is nothing to show it for: an empty list, or paths that
// do not all lie in one folder (the menu acts on one folder's items).
std::unique_ptr<QMenu> BuildShellContextMenu(QWidget* owner, const std::vector<std::string>& paths,
                                             TOVShellVerbHandler handler = {}, unsigned flags = 0);
// Shows that menu at at (the owner's coordinates) and runs the chosen verb. True when shown.
bool ShowShellContextMenu(QWidget* owner, const std::vector<std::string>& paths, QPoint at,
                          TOVShellVerbHandler handler = {}, unsigned flags = 0);
