#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace ov {
namespace {
TMessageHooks& Hooks() {
    static TMessageHooks hooks;
    return hooks;
}
QString Title() {
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Quorvix") : name;
}
}  // namespace

void SetMessageHooks(TMessageHooks hooks) { Hooks() = std::move(hooks); }

void ShowMessageBox(QWidget* owner, const QString& text, TMessageKind kind) {
    if (Hooks().Shown) {
        Hooks().Shown(text);
        return;
    }
    switch (kind) {
    case TMessageKind::Information: QMessageBox::information(owner, Title(), text); break;
    case TMessageKind::Warning: QMessageBox::warning(owner, Title(), text); break;
    case TMessageKind::Error: QMessageBox::critical(owner, Title(), text); break;
    }
}

bool AskYesNo(QWidget* owner, const QString& question) {
    if (Hooks().Asked) return Hooks().Asked(question);
    return QMessageBox::question(owner, Title(), question) == QMessageBox::Yes;
}

}  // namespace ov
