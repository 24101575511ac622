#pragma once
// TOVFileDragDrop: makes a widget a drop target for files from file managers (with the copy/move
// choice the user expects: Shift moves) and starts drags of files out of the application. GUI
// thread.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/drag_drop_actions.h"

class QWidget;

enum TOVDropEffect { ovdeNone = 0, ovdeCopy = 1, ovdeMove = 2, ovdeLink = 3 };

// Key state bits passed to OnGetDragDropEffect, as the classic mouse-key flags.
enum : int { ovksLeftButton = 0x1, ovksRightButton = 0x2, ovksShift = 0x4, ovksControl = 0x8, ovksMiddleButton = 0x10, ovksAlt = 0x20 };

// The effect of a drop at a point before the owner's say: both actions offered, Shift moves.
TOVDropEffect DefaultDropEffect(TOVFileDragDropActions actions, bool shift);

class TOVFileDragDrop : public QObject {
    Q_OBJECT
public:
    explicit TOVFileDragDrop(QObject* owner = nullptr);
    ~TOVFileDragDrop() override;

    TOVFileDragDropActions DropActions = ovdaCopy | ovdaMove;
    bool ShowPreview = false;
    int PreviewWidth = 100, PreviewHeight = 100;

    QWidget* DropControl() const { return control_; }
    void SetDropControl(QWidget* control);
    bool DropEnabled() const { return enabled_; }
    void SetDropEnabled(bool value);
    bool Registered() const { return registered_ != nullptr; }

    // x, y in screen coordinates; effect 1 copy, 2 move.
    std::function<void(TOVFileDragDrop& sender, int x, int y, const std::vector<std::string>& files, int effect)>
        OnFileDrop;
    std::function<void(TOVFileDragDrop& sender)> OnBeginFileDrop;
    std::function<void(TOVFileDragDrop& sender, int x, int y, int keyState, TOVDropEffect& effect)> OnGetDragDropEffect;

    // Drags files out: 1 copied, 2 moved, 3 linked, 4 nothing done.
    int DragFiles(const std::vector<std::string>& files, TOVFileDragDropActions actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Register();
    void Unregister();
    TOVDropEffect EffectAt(QPoint global, int keyState);

    QPointer<QWidget> control_;
    QPointer<QWidget> registered_;
    bool enabled_ = false;
    bool acceptedDropsBefore_ = false;
};
