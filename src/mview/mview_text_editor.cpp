/*
 * Runs the in-place line edit over a cell's text and the click timer that precedes it. Open places
 * a line edit in the host's viewport and filters its keys and focus. Close takes the text, hands
 * it to the commit callback unless cancelled, and gives focus back to the host. Wait starts a
 * single-shot timer; when it fires, the delay callback gets the target and point stored at that
 * moment.
 */
#include "mview/mview_text_editor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <utility>

TOVMTextEditor::TOVMTextEditor(QAbstractScrollArea& host, TCommitted committed, TDelayOver delayOver)
    : host_(host), committed_(std::move(committed)), delayOver_(std::move(delayOver)) {
    timer_.setSingleShot(true);
    // A single shot of 250 ms; Stop or a restart cancels it before the callback runs.
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, [this] { delayOver_(target_, point_); });
}

void TOVMTextEditor::Open(int index, TOVMTextPos position, const QString& text, const QFont& font, const QRect& where,
                          bool fileName, bool stem) {
    index_ = index;
    position_ = position;
    fileName_ = fileName;
    editor_ = new QLineEdit(host_.viewport());  // owned by the viewport; deleted when the edit ends
    editor_->setFont(font);
    editor_->setText(text);
    // The frame is grown by 2 pixels on each side and widened to the text's width plus 12, so the
    // whole text shows.
    QRect area = where.adjusted(-2, -2, 2, 2);
    area.setWidth(std::max(area.width(), editor_->fontMetrics().horizontalAdvance(text) + 12));
    editor_->setGeometry(area);
    const int dot = stem ? int(text.lastIndexOf('.')) : -1;
    // With stem, "photo.jpg" selects "photo" (0 to 5). A dot at index 0 (".hidden") or no dot
    // selects everything.
    editor_->setSelection(0, dot > 0 ? dot : int(text.size()));
    editor_->installEventFilter(this);
    editor_->show();
    editor_->setFocus();
}

void TOVMTextEditor::Close(bool commit) {
    if (!editor_) return;
    // editor_ is cleared before anything else, so a Close reached again while this one runs (a
    // focus loss from hiding) returns at once.
    QLineEdit* editor = std::exchange(editor_, nullptr);
    // The filter is removed before hiding, so the hide's focus-out no longer reaches eventFilter.
    editor->removeEventFilter(this);
    std::string text = editor->text().toStdString();
    editor->hide();
    // Deleted later because Close can run inside the editor's own key or focus event.
    editor->deleteLater();
    // Commit comes after the editor is detached, so the callback may open a new edit.
    if (commit) committed_(index_, position_, text);
    index_ = -1;
    host_.setFocus();
}

void TOVMTextEditor::Wait(QPoint at) {
    point_ = at;
    timer_.start();  // a double-click stops it
}

bool TOVMTextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (editor_ && watched == editor_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
                Close(true);
                // Returning true swallows the key, so the line edit never sees it.
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                Close(false);
                return true;
            }
            // Only single-character key texts are checked, and only when the line is a file name.
            if (fileName_ && key->text().size() == 1 && QString("\"*/:<>?\\|").contains(key->text()[0])) {
                QApplication::beep();  // not allowed in a file name
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the editor commits, as Enter does; the event still goes on to the line edit.
            Close(true);
        }
    }
    return QObject::eventFilter(watched, event);
}
