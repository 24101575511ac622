#include "platform/shell_execute.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include "core/exceptions.h"
#include "platform/file_operations.h"

namespace {

[[noreturn]] void RaiseShellError(int code) { throw EOVException("Shell execute error #" + std::to_string(code)); }

// A file manager verb over D-Bus; false with the reason when none answers.
bool AskFileManager(const char* method, const std::string& path, std::string& error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        error = "No desktop session bus to ask the file manager";
        return false;
    }
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           bus);
    const QDBusMessage reply =
        manager.call(method, QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()}, QString());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage().toStdString();
        if (error.empty()) error = "No file manager answers here";
        return false;
    }
    return true;
}

}  // namespace

bool ShellOpen(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl::fromUserInput(text);
    return QDesktopServices::openUrl(url);
}

std::string AssociatedApplication(const std::string& fileName) {
    const QString type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName)).name();
    QProcess query;
    query.start("xdg-mime", {"query", "default", type});
    if (!query.waitForStarted(5000)) return {};  // xdg-utils missing: nothing is associated
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed().toStdString();
}

void ShellOpenFile(QWidget*, const std::string& fileName, TShellExecuteVerb verb) {
    if (!FileExists(fileName) && !DirectoryExists(fileName)) RaiseShellError(2);
    std::string error;
    switch (verb) {
    case sevProperties:
        if (!ShellShowProperties(fileName, error)) throw EOVException(error);
        return;
    case sevExplore:
        if (AskFileManager(DirectoryExists(fileName) ? "ShowFolders" : "ShowItems", fileName, error)) return;
        if (!ShellOpen(DirectoryExists(fileName) ? fileName : fileName.substr(0, fileName.rfind('/')))) RaiseShellError(31);
        return;
    case sevPrint: RaiseShellError(31);  // no print verb on this desktop
    case sevDefault:
    case sevEdit:
    case sevOpen:
        // xdg-open would show its own error (or another program) for a type nothing handles.
        if (!DirectoryExists(fileName) && AssociatedApplication(fileName).empty()) RaiseShellError(31);
        if (!ShellOpen(fileName)) RaiseShellError(31);
        return;
    }
}

bool ShellShowProperties(const std::string& path, std::string& error) {
    if (AskFileManager("ShowItemProperties", path, error)) return true;
    if (error == "No file manager answers here") error = "No file manager shows properties here";
    return false;
}
