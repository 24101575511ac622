/*
 * Shows message boxes and questions with Qt, titled by the application's display name, unless
 * hooks set by SetMessageHooks answer in their place. Each function checks its own hook first:
 * Shown serves both kinds of message, Asked the yes/no question and NameTaken the name conflict.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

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
    // kind only chooses among the information, warning and critical boxes; a hook receives just
    // the text.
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

std::function<void(const QString&)> ShowChangingMessage(QWidget* owner, const QString& text) {
    if (Hooks().Shown) {
        Hooks().Shown(text);
        // The returned function checks the hook on each call, so it does nothing once the hooks
        // are cleared.
        return [](const QString& changed) {
            if (Hooks().Shown) Hooks().Shown(changed);
        };
    }
    auto* box = new QMessageBox(QMessageBox::Information, Title(), text, QMessageBox::Ok, owner);
    // The box deletes itself when closed, and open() returns at once, so the caller keeps running
    // while it shows.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    // QPointer becomes null once the box is deleted, so later text changes are dropped.
    return [shown = QPointer<QMessageBox>(box)](const QString& changed) {
        if (shown) shown->setText(changed);
    };
}

bool AskYesNo(QWidget* owner, const QString& question) {
    if (Hooks().Asked) return Hooks().Asked(question);
    return QMessageBox::question(owner, Title(), question) == QMessageBox::Yes;
}

TNameTakenReply AskNameTaken(QWidget* owner, const QString& name, const QString& folder, int remaining) {
    // The hook receives only the name, not the folder or the remaining count.
    if (Hooks().NameTaken) return Hooks().NameTaken(name);
    QMessageBox box(QMessageBox::Question, Title(),
                    QStringLiteral("A file named \"%1\" already exists in \"%2\".").arg(name, folder), QMessageBox::NoButton,
                    owner);
    box.setInformativeText(QStringLiteral("Replace it with the one from the archive, keep both (the new one under a "
                                          "free name), or skip it?"));
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* keepBoth = box.addButton(QStringLiteral("Keep both"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(cancel);
    // Declared after the box, so it leaves the box before the box goes.
    QCheckBox all(QStringLiteral("Apply to all (%1 more)").arg(remaining - 1));
    // remaining includes this name: with 4 left the box offers "Apply to all (3 more)"; with 1
    // there is no check box.
    if (remaining > 1) box.setCheckBox(&all);
    box.exec();
    TNameTakenReply reply;
    reply.ApplyToAll = remaining > 1 && all.isChecked();
    const QAbstractButton* clicked = box.clickedButton();
    // The escape button and any other close answer Cancel.
    reply.Answer = clicked == replace    ? TNameTakenAnswer::Replace
                   : clicked == keepBoth ? TNameTakenAnswer::KeepBoth
                   : clicked == skip     ? TNameTakenAnswer::Skip
                                         : TNameTakenAnswer::Cancel;
    return reply;
}

}  // namespace ov
