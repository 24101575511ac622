#include "platform/shell_execute.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QUrl>

bool ShellOpen(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl::fromUserInput(text);
    return QDesktopServices::openUrl(url);
}

bool ShellShowProperties(const std::string& path, std::string& error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        error = "No desktop session bus to ask for the properties";
        return false;
    }
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           bus);
    const QDBusMessage reply = manager.call("ShowItemProperties",
                                            QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()},
                                            QString());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage().toStdString();
        if (error.empty()) error = "No file manager shows properties here";
        return false;
    }
    return true;
}
