#pragma once
// TOVMTextEditor: the thumbnail view's in-place editor of an entry's text line: a line edit over
// the text, Enter, Tab or leaving it commits, Escape cancels; and the click delay before an
// edit (a click on the text of the entry that was already alone selected edits it once the
// delay is over, unless a double-click came meanwhile). GUI thread.
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <string>

#include "mview/mview_texts.h"

class QAbstractScrollArea;
class QFont;
class QLineEdit;
class QRect;

class TOVMTextEditor : public QObject {
public:
    // Committed: the text an edit ended with, unless cancelled. DelayOver: the click delay of
    // target ended with the mouse at (client coordinates).
    using TCommitted = std::function<void(int index, TOVMTextPos position, std::string& text)>;
    using TDelayOver = std::function<void(int target, QPoint at)>;
    // The editor opens in host's viewport; host takes the focus back when it closes.
    TOVMTextEditor(QAbstractScrollArea& host, TCommitted committed, TDelayOver delayOver);

    QLineEdit* Editor() const { return editor_; }
    // Over area (client coordinates), the text selected (stem: up to its last dot). In a file
    // name no character that a file name cannot hold is taken. An editor still open is closed
    // by the caller first.
    void Open(int index, TOVMTextPos position, const QString& text, const QFont& font, const QRect& area,
              bool fileName, bool stem);
    void Close(bool commit);

    // A press aims at the entry that was alone selected (-1: none); the release waits there.
    int Target() const { return target_; }
    void Aim(int target) { target_ = target; }
    void Wait(QPoint at);
    void Stop() { timer_.stop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea& host_;
    TCommitted committed_;
    TDelayOver delayOver_;
    QLineEdit* editor_ = nullptr;  // owned by the viewport
    int index_ = -1;
    TOVMTextPos position_ = ovmtpBottom;
    bool fileName_ = false;
    int target_ = -1;
    QTimer timer_;  // the click delay before an edit
    QPoint point_;
};
