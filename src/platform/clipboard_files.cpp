/*
 * Puts local file lists on the clipboard in the forms file managers read and reads them back,
 * telling a cut from a copy by either desktop marker. A paste copies, or after a cut moves and
 * clears the clipboard, through the shell file operations.
 */
#include "platform/clipboard_files.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "platform/shell_file_operations.h"

namespace {

// Trailing slashes are stripped except for the root ("/tmp/x/" becomes "/tmp/x"); the GNOME block
// becomes "cut", then one encoded address per line.
bool PutFiles(const std::vector<std::string>& files, bool cut) {
    if (files.empty() || !qApp) return false;
    QList<QUrl> urls;
    QByteArray gnome("cut");
    for (std::string path : files) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
        urls.append(url);
        gnome.append('\n').append(url.toEncoded());
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    // A copy carries only the URL list; the markers are set only for a cut.
    if (cut) {
        data->setData("x-special/gnome-copied-files", gnome);
        data->setData("application/x-kde-cutselection", "1");
    }
    // The clipboard takes ownership of the released data.
    QApplication::clipboard()->setMimeData(data.release());  // the clipboard owns it
    return true;
}

}  // namespace

// Addresses that are not local files are skipped.
std::vector<std::string> LocalFilesOf(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

bool CopyFilesToClipboard(const std::vector<std::string>& files) { return PutFiles(files, false); }
bool CutFilesToClipboard(const std::vector<std::string>& files) { return PutFiles(files, true); }

// files and wasCut are reset first, so a false return leaves them empty and false.
bool ReadClipboardFiles(std::vector<std::string>* files, bool& wasCut) {
    wasCut = false;
    if (files) files->clear();
    if (!qApp) return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const std::vector<std::string> local = LocalFilesOf(data);
    if (local.empty()) return false;
    if (files) *files = local;
    // The markers are read only as far as they go: a short or empty block is no cut.
    const QByteArray kde = data->data("application/x-kde-cutselection");
    const QByteArray gnome = data->data("x-special/gnome-copied-files");
    // A KDE block starting with '1', or a GNOME block of "cut" alone or followed by a newline,
    // counts as a cut.
    wasCut = (kde.size() >= 1 && kde[0] == '1') || gnome.startsWith("cut\n") || gnome == "cut";
    return true;
}

// Passes no list, so only the check is made.
bool ClipboardHasFiles() {
    bool wasCut = false;
    return ReadClipboardFiles(nullptr, wasCut);
}

bool PasteFilesFromClipboard(QWidget* owner, const std::string& destination, bool showErrors, bool showProgress,
                             bool confirm, bool renameOnCollision) {
    std::vector<std::string> files;
    bool wasCut = false;
    if (!ReadClipboardFiles(&files, wasCut)) return false;
    // After a copy the clipboard keeps its files for further pastes.
    if (!wasCut) return ShellCopyFiles(owner, files, destination, showErrors, showProgress, confirm, renameOnCollision);
    const bool moved = ShellMoveFiles(owner, files, destination, showErrors, showProgress, confirm, renameOnCollision);
    // The files are no longer where the clipboard says.
    if (moved) QApplication::clipboard()->clear();
    return moved;
}
