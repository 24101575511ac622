/*
 * Connects Qt drag and drop to callbacks. An event filter on one registered widget turns drags
 * that carry local files into an effect: DefaultDropEffect gives the default, OnGetDragDropEffect
 * may change it, and the source's allowed actions decide. DragFiles starts a drag of file URLs out
 * of the application, with an optional preview picture. Register and Unregister keep at most one
 * widget filtered and give back its own acceptDrops setting on release; SetDropControl and
 * SetDropEnabled decide when they run.
 */
#include "shell/file_drag_drop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include "platform/clipboard_files.h"

namespace {

// Left button with Shift gives 0x1 | 0x4 = 0x5.
int KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    int state = 0;
    if (buttons & Qt::LeftButton) state |= ovksLeftButton;
    if (buttons & Qt::RightButton) state |= ovksRightButton;
    if (buttons & Qt::MiddleButton) state |= ovksMiddleButton;
    if (modifiers & Qt::ShiftModifier) state |= ovksShift;
    if (modifiers & Qt::ControlModifier) state |= ovksControl;
    if (modifiers & Qt::AltModifier) state |= ovksAlt;
    return state;
}

// Any other effect, ovdeNone included, becomes IgnoreAction, which no drag accepts.
Qt::DropAction QtAction(TOVDropEffect effect) {
    switch (effect) {
    case ovdeCopy: return Qt::CopyAction;
    case ovdeMove: return Qt::MoveAction;
    case ovdeLink: return Qt::LinkAction;
    default: return Qt::IgnoreAction;
    }
}

}  // namespace

// Both actions offered: Shift gives move, otherwise copy. A single offered action is used whatever
// the Shift state; none gives ovdeNone.
TOVDropEffect DefaultDropEffect(TOVFileDragDropActions actions, bool shift) {
    const bool copy = actions & ovdaCopy, move = actions & ovdaMove;
    if (copy && move) return shift ? ovdeMove : ovdeCopy;
    if (copy) return ovdeCopy;
    if (move) return ovdeMove;
    return ovdeNone;
}

TOVFileDragDrop::TOVFileDragDrop(QObject* owner) : QObject(owner) {}

TOVFileDragDrop::~TOVFileDragDrop() { Unregister(); }

// The old widget is released before the new one is taken; a null control also turns dropping off.
void TOVFileDragDrop::SetDropControl(QWidget* control) {
    if (control == control_) return;
    Unregister();
    control_ = control;
    if (!control_) enabled_ = false;
    Register();
}

void TOVFileDragDrop::SetDropEnabled(bool value) {
    // Enabling without a control is ignored, so enabled_ stays false.
    if (value && !control_) return;  // nothing to enable
    enabled_ = value;
    if (enabled_) Register();
    else Unregister();
}

void TOVFileDragDrop::Register() {
    // registered_ prevents a second registration, which would install the filter twice and
    // overwrite the saved acceptDrops value.
    if (!enabled_ || !control_ || registered_) return;
    registered_ = control_;
    acceptedDropsBefore_ = registered_->acceptDrops();
    registered_->setAcceptDrops(true);
    registered_->installEventFilter(this);
}

void TOVFileDragDrop::Unregister() {
    if (!registered_) return;
    registered_->removeEventFilter(this);
    registered_->setAcceptDrops(acceptedDropsBefore_);
    registered_ = nullptr;
}

TOVDropEffect TOVFileDragDrop::EffectAt(QPoint global, int keyState) {
    TOVDropEffect effect = DefaultDropEffect(DropActions, keyState & ovksShift);
    if (OnGetDragDropEffect) OnGetDragDropEffect(*this, global.x(), global.y(), keyState, effect);
    return effect;
}

bool TOVFileDragDrop::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other object go to the default handling.
    if (watched != registered_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (event->type() == QEvent::DragEnter && OnBeginFileDrop) OnBeginFileDrop(*this);
        const QPoint global = registered_->mapToGlobal(drag->position().toPoint());
        // A drag with no local files is refused without asking the owner.
        const TOVDropEffect effect = LocalFilesOf(drag->mimeData()).empty()
                                         ? ovdeNone
                                         : EffectAt(global, KeyState(drag->buttons(), drag->modifiers()));
        // The effect must also be one the drag source allows: with a copy-only source and Shift
        // held, the move effect is refused.
        if (effect == ovdeNone || !(drag->possibleActions() & QtAction(effect))) {
            drag->ignore();
        } else {
            drag->setDropAction(QtAction(effect));
            drag->accept();
        }
        // Returning true consumes the event, so the widget's own drag handlers never see it.
        return true;
    }
    case QEvent::DragLeave: return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> files = LocalFilesOf(drop->mimeData());
        const QPoint global = registered_->mapToGlobal(drop->position().toPoint());
        const TOVDropEffect effect = EffectAt(global, KeyState(drop->buttons(), drop->modifiers()));
        // Without a drop handler, files or effect, the drop is refused so the source does not
        // treat it as done.
        if (!OnFileDrop || files.empty() || effect == ovdeNone) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(QtAction(effect));
        drop->accept();
        OnFileDrop(*this, global.x(), global.y(), files, int(effect));
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

int TOVFileDragDrop::DragFiles(const std::vector<std::string>& files, TOVFileDragDropActions actions) {
    // An empty list reports 4 (nothing done) without starting a drag; having no source widget
    // gives 0.
    if (files.empty()) return 4;
    QWidget* source = control_ ? control_.data() : QApplication::activeWindow();
    if (!source) return 0;
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& file : files) urls.append(QUrl::fromLocalFile(QString::fromStdString(file)));
    data->setUrls(urls);
    QDrag drag(source);
    // QDrag takes ownership of the mime data, so the unique_ptr gives it up.
    drag.setMimeData(data.release());  // the drag owns it
    if (ShowPreview) {
        QImageReader reader(QString::fromStdString(files.front()));
        const QSize size = reader.size();
        // The preview fits within PreviewWidth x PreviewHeight with its aspect kept: a 400x200
        // picture in 100x100 becomes 100x50, with its hot spot at (50, 37).
        if (size.isValid()) reader.setScaledSize(size.scaled(PreviewWidth, PreviewHeight, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull()) {
            drag.setPixmap(QPixmap::fromImage(image));
            drag.setHotSpot(QPoint(image.width() / 2, image.height() * 3 / 4));
        }
    }
    Qt::DropActions allowed;
    // Exactly copy or exactly move limits the drag to that action; any other combination allows
    // both. Copy is proposed as the default.
    if (actions == ovdaCopy) allowed = Qt::CopyAction;
    else if (actions == ovdaMove) allowed = Qt::MoveAction;
    else allowed = Qt::CopyAction | Qt::MoveAction;
    switch (drag.exec(allowed, Qt::CopyAction)) {
    case Qt::CopyAction: return 1;
    case Qt::MoveAction: return 2;
    case Qt::LinkAction: return 3;
    case Qt::IgnoreAction: return 4;
    default: return 0;
    }
}
