#pragma once
// The full-screen window: the current picture fitted on black over the whole screen (F11, or a
// double-click on the preview). While it is open the thumbnail view shows its current entry there
// instead of in the preview, so the pictures load through the same asynchronous I/O; previous and
// next move the thumbnail view's selection from picture to picture. The slideshow runs here.
// Esc or F11 closes it and gives the keyboard back to where it was. GUI thread.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/slideshow.h"

class QLabel;
class QMenu;
class QWidget;
class TOvantaMView;
class TOvantaView;

class TOVFullScreen : public QObject {
    Q_OBJECT
public:
    // grid and preview belong to owner (the main window), which must hold this object in a member
    // (gone before its children: the window, a child of owner, is closed first).
    TOVFullScreen(TOvantaMView& grid, TOvantaView& preview, QWidget& owner);
    ~TOVFullScreen() override;

    void Open();
    void Close();
    void Toggle();
    bool IsOpen() const { return window_ != nullptr; }
    // The full-screen window and its view (null while closed).
    QWidget* Window() const { return window_; }
    TOvantaView* View() const { return view_; }

    // The neighbouring picture of the thumbnail view (entries that are no pictures are passed over).
    void Next();
    void Previous();
    void First();
    void Last();
    // The next or previous page of a multi-page picture (a TIFF's), the page told in the hint.
    void StepPage(int direction);

    // Opens the window when needed and starts the slideshow there.
    void StartSlideshow();
    TOVSlideshow& Slideshow() { return slideshow_; }
    // The hint at the bottom of the window (what the keys do, the slideshow's state).
    QString HintText() const;
    // Hides the pointer once the mouse has rested (tests take its step).
    TOVStepTimer& PointerTimer() { return pointerTimer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpView();
    void ShowFirstPicture();
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // The index of the nearest picture from entry `from` in a direction (-1 when none).
    int NeighbourPicture(int from, int direction) const;
    bool IsPicture(int index) const;
    void MoveTo(int index);
    void ShowHint(const QString& text);
    void ShowMenu(const QPoint& at);
    // The window has gone (closed here or by the window manager): everything is given back.
    void WindowGone();

    TOvantaMView& grid_;
    TOvantaView& preview_;
    QWidget& owner_;
    TOVSlideshow slideshow_;
    QWidget* window_ = nullptr;    // a child window of owner_, while open
    TOvantaView* view_ = nullptr;  // inside window_
    QLabel* hint_ = nullptr;       // inside window_
    QTimer hintTimer_;
    TOVStepTimer pointerTimer_;
    Qt::CursorShape shownCursor_ = Qt::ArrowCursor;  // the view's pointer before it was hidden
    QPointer<QWidget> returnFocus_;
    QPointer<TOvantaView> previouslyAttached_;
    bool attached_ = false;  // the thumbnail view shows its entries in view_
};
