#include "platform/input_box.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QThread>

namespace ov {

bool InputQuery(const std::string& caption, const std::string& label, std::string& text, bool masked) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return false;
    bool accepted = false;
    QString result;
    auto ask = [&] {
        result = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(caption),
                                       QString::fromStdString(label), masked ? QLineEdit::Password : QLineEdit::Normal,
                                       QString::fromStdString(text), &accepted);
    };
    // A worker never waits for the GUI thread: the GUI thread may be waiting for it.
    if (QThread::currentThread() != app->thread()) return false;
    ask();
    if (accepted) text = result.toStdString();
    return accepted;
}

}  // namespace ov
