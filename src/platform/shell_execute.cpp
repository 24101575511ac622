#include "platform/shell_execute.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <chrono>

#include "platform/exceptions.h"
#include "platform/file_operations.h"
#include "platform/message_box.h"

namespace {

// The shell's code, and what it means here.
[[noreturn]] void RaiseShellError(int code, const std::string& reason) {
    throw EOVException("Shell execute error #" + std::to_string(code) + ": " + reason);
}

std::string MimeTypeOf(const std::string& fileName) {
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName)).name().toStdString();
}

// xdg-open, watched: an application that cannot be started makes it end with an error, which
// is told when it comes (the window goes on meanwhile). Where xdg-open waits for the application,
// its status is the application's when it ends: one that ran a while and was closed, by a signal
// or with a status of its own, is no failure to start.
constexpr std::chrono::seconds kStartFailureWindow{3};

void OpenWithDesktop(QWidget* owner, const std::string& fileName) {
    auto* process = new QProcess(owner);  // owned by the window; deleted when it ends
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(process, &QProcess::finished, process, [process, owner, fileName, started](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0) return;
        if (status == QProcess::CrashExit || std::chrono::steady_clock::now() - started > kStartFailureWindow) return;
        QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (said.contains('\n')) said = said.section('\n', -1);
        ov::ShowMessageBox(owner, QStringLiteral("Shell execute error #31: the application for \"%1\" could not be started")
                                          .arg(QFileInfo(QString::fromStdString(fileName)).fileName()) +
                                      (said.isEmpty() ? QString() : " (" + said + ")"));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, owner](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        ov::ShowMessageBox(owner, QStringLiteral("Shell execute error #31: xdg-open (xdg-utils) is missing"));
    });
    process->start("xdg-open", {QString::fromStdString(fileName)});
}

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

std::string NoApplicationError(const std::string& fileName) {
    return AssociatedApplication(fileName).empty() ? NoApplicationText(fileName) : std::string();
}

std::string NoApplicationText(const std::string& fileName) {
    const std::string type = MimeTypeOf(fileName);
    return "Shell execute error #31: no application is set to open this kind of file" +
           (type.empty() ? std::string() : " (" + type + ")");
}

void ShellOpenFile(QWidget* owner, const std::string& fileName, TShellExecuteVerb verb) {
    if (!FileExists(fileName) && !DirectoryExists(fileName)) RaiseShellError(2, "\"" + fileName + "\" does not exist");
    std::string error;
    switch (verb) {
    case sevProperties:
        if (!ShellShowProperties(fileName, error)) throw EOVException(error);
        return;
    case sevExplore:
        if (AskFileManager(DirectoryExists(fileName) ? "ShowFolders" : "ShowItems", fileName, error)) return;
        if (!ShellOpen(DirectoryExists(fileName) ? fileName : fileName.substr(0, fileName.rfind('/'))))
            RaiseShellError(31, "no file manager opens folders here");
        return;
    case sevPrint: RaiseShellError(31, "files are not printed from here");  // no print verb on this desktop
    case sevDefault:
    case sevEdit:
    case sevOpen:
        // xdg-open would show its own error (or another program) for a type nothing handles.
        if (!DirectoryExists(fileName))
            if (const std::string error = NoApplicationError(fileName); !error.empty()) throw EOVException(error);
        OpenWithDesktop(owner, fileName);
        return;
    }
}

bool ShellShowProperties(const std::string& path, std::string& error) {
    if (AskFileManager("ShowItemProperties", path, error)) return true;
    if (error == "No file manager answers here") error = "No file manager shows properties here";
    return false;
}
