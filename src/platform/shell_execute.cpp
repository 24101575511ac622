#include "platform/shell_execute.h"

#include <QDesktopServices>
#include <QUrl>

bool ShellOpen(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl::fromUserInput(text);
    return QDesktopServices::openUrl(url);
}
