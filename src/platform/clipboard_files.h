#pragma once
// File lists on the clipboard as file managers exchange them: text/uri-list, and for a cut also
// GNOME's x-special/gnome-copied-files ("cut" + the addresses) and KDE's cut selection marker.
// GUI thread.
#include <string>
#include <vector>

class QMimeData;
class QWidget;

// The local files among dragged or copied data's addresses.
std::vector<std::string> LocalFilesOf(const QMimeData* data);

bool CopyFilesToClipboard(const std::vector<std::string>& files);
bool CutFilesToClipboard(const std::vector<std::string>& files);
// Whether the clipboard holds local files; their paths go to files when given, wasCut tells a cut.
bool ReadClipboardFiles(std::vector<std::string>* files, bool& wasCut);
bool ClipboardHasFiles();
// Copies (or, after a cut, moves and then clears the clipboard) the clipboard's files into
// destination. False when there were none or the operation failed.
bool PasteFilesFromClipboard(QWidget* owner, const std::string& destination, bool showErrors, bool showProgress,
                             bool confirm, bool renameOnCollision);
