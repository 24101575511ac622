/*
 * Asks for one line of text through a Qt dialog, unless a hook set by SetInputHook answers first.
 * The hook lives in a function-local static.
 */
#include "platform/input_box.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QThread>

namespace ov {
namespace {
TInputHook& Hook() {
    static TInputHook hook;
    return hook;
}
}  // namespace

void SetInputHook(TInputHook hook) { Hook() = std::move(hook); }

bool InputQuery(const std::string& caption, const std::string& label, std::string& text, bool masked, QWidget* owner) {
    // The hook answers from any thread and never sees caption or masked.
    if (Hook()) return Hook()(label, text);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A core-only application object without widgets answers as cancelled.
    if (!app) return false;
    // A worker never waits for the GUI thread: the GUI thread may be waiting for it.
    if (QThread::currentThread() != app->thread()) return false;
    bool accepted = false;
    const QString result = QInputDialog::getText(owner ? owner : QApplication::activeWindow(),
                                                 QString::fromStdString(caption), QString::fromStdString(label),
                                                 masked ? QLineEdit::Password : QLineEdit::Normal,
                                                 QString::fromStdString(text), &accepted);
    // text keeps its initial value when the dialog is cancelled.
    if (accepted) text = result.toStdString();
    return accepted;
}

}  // namespace ov
