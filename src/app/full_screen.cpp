#include "app/full_screen.h"

#include <QApplication>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include "app/picture_commands.h"
#include "archive/archive_catalog.h"
#include "core/archive_entry_source.h"
#include "core/file_format_registry.h"
#include "core/string_utils.h"
#include "mview/icon_images.h"
#include "mview/ovanta_mview.h"
#include "view/ovanta_view.h"

namespace {

constexpr int kHintShownMs = 4000;
constexpr int kPointerHiddenAfterMs = 2000;

QString Seconds(int milliseconds) {
    return milliseconds % 1000 == 0 ? QString("%1 s").arg(milliseconds / 1000)
                                    : QString("%1 s").arg(milliseconds / 1000.0, 0, 'f', 1);
}

}  // namespace

TOVFullScreen::TOVFullScreen(TOvantaMView& grid, TOvantaView& preview, QWidget& owner)
    : grid_(grid), preview_(preview), owner_(owner) {
    slideshow_.OnNext = [this] {
        int next = NeighbourPicture(grid_.SelectedIndex(), 1);
        if (next < 0 && slideshow_.Loop()) next = NeighbourPicture(-1, 1);
        if (next < 0) return false;
        MoveTo(next);
        return true;
    };
    slideshow_.OnStateChanged = [this] { ShowHint(HintText()); };
    hintTimer_.setSingleShot(true);
    connect(&hintTimer_, &QTimer::timeout, this, [this] {
        if (hint_) hint_->hide();
    });
    pointerTimer_.OnStep = [this] {
        if (!view_ || view_->viewport()->cursor().shape() == Qt::BlankCursor) return;
        shownCursor_ = view_->viewport()->cursor().shape();
        view_->viewport()->setCursor(Qt::BlankCursor);
    };
}

TOVFullScreen::~TOVFullScreen() {
    if (!window_) return;
    QWidget* window = window_;
    disconnect(window, nullptr, this, nullptr);
    WindowGone();
    delete window;
}

void TOVFullScreen::WindowGone() {
    if (attached_) grid_.SetAttachedOvantaView(previouslyAttached_);
    attached_ = false;
    window_ = nullptr;
    view_ = nullptr;
    hint_ = nullptr;
    pointerTimer_.Stop();
    slideshow_.Stop();
}

void TOVFullScreen::Toggle() {
    if (IsOpen()) Close();
    else Open();
}

void TOVFullScreen::Open() {
    if (IsOpen()) {
        window_->activateWindow();
        return;
    }
    returnFocus_ = QApplication::focusWidget();
    // A window of its own (the owner's child, so that it never outlives it).
    auto* window = new QWidget(&owner_, Qt::Window);
    window->setObjectName("FullScreenWindow");
    window->setWindowTitle(owner_.windowTitle());
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPalette black = window->palette();
    black.setColor(QPalette::Window, Qt::black);
    window->setPalette(black);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new TOvantaView(window);
    view_->setObjectName("FullScreenView");
    layout->addWidget(view_);
    window_ = window;
    // Closed by the window manager too (then deleted on close): all is given back.
    connect(window, &QObject::destroyed, this, [this, window] {
        if (window_ == window) WindowGone();
    });

    SetUpView();
    hint_ = new QLabel(window);
    hint_->setObjectName("FullScreenHint");
    hint_->setStyleSheet("QLabel { color: white; background: rgba(0, 0, 0, 160); padding: 6px 12px; border-radius: 6px; }");
    hint_->hide();

    ShowFirstPicture();
    // The screen's whole size first: without a window manager the full-screen state alone does
    // not size the window.
    if (QScreen* screen = owner_.screen()) window->setGeometry(screen->geometry());
    window->showFullScreen();
    window->activateWindow();
    view_->setFocus();
    ShowHint(HintText());
}

// The preview's way of showing pictures, on black, without a frame.
void TOVFullScreen::SetUpView() {
    view_->SetBorderStyle(bsNone);
    view_->SetBackground(0);
    view_->SetZoomFilter(preview_.ZoomFilter());
    view_->MouseInteractGeneral = preview_.MouseInteractGeneral;
    view_->setCursor(Qt::ArrowCursor);
    view_->SetAutoShrink(true);
    view_->SetAsyncLoading(true);
    view_->ReducedLoads = true;
    view_->IO().Params().SetAdjustOrientation(preview_.IO().Params().JPEG_EnableAdjustOrientation);
    view_->SetShowButtons(ButtonBit(ovbtPrevious) | ButtonBit(ovbtNext) | ButtonBit(ovbtZoomIn) | ButtonBit(ovbtZoomOut));
    view_->ButtonInteraction().AutoHide = true;
    view_->OnDblClick = [this](TOvantaView&) { Close(); };
    // The slideshow's interval counts from the moment a picture is in place (or failed).
    view_->OnImageChangeEx = [this](TOvantaView&, int source) {
        if (source == 0 || source == 2) slideshow_.PictureShown();
    };
    view_->installEventFilter(this);
    // The pointer goes after a while without moving, and comes back with the mouse.
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);
    pointerTimer_.Start(kPointerHiddenAfterMs);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowMenu(at); });
}

// The thumbnail view's current entry (its nearest picture), stepped through by the buttons; or a
// picture opened by name, the same one.
void TOVFullScreen::ShowFirstPicture() {
    if (grid_.EntryCount() > 0) {
        // The thumbnail view shows its current entry here, as it does in the preview.
        previouslyAttached_ = grid_.AttachedOvantaView();
        preview_.Animation().Stop();  // covered now; shown again, it loads its entry anew
        grid_.SetAttachedOvantaView(view_);
        attached_ = true;
        if (!IsPicture(grid_.SelectedIndex())) {
            // The nearest picture: the next one, else the one before (a text at the end).
            int nearest = NeighbourPicture(grid_.SelectedIndex(), 1);
            if (nearest < 0) nearest = NeighbourPicture(grid_.SelectedIndex(), -1);
            if (nearest >= 0) MoveTo(nearest);
        }
        // Previous and next step from picture to picture (the buttons, and their keys).
        TOVButtonInteraction& buttons = view_->ButtonInteraction();
        buttons.ClickCallback = [this](TOvantaView&, TOVVButton button, Qt::MouseButton, Qt::KeyboardModifiers shift,
                                       bool& handled) {
            handled = button == ovbtPrevious || button == ovbtNext;
            if (button == ovbtPrevious) (shift & Qt::ShiftModifier) ? First() : Previous();
            if (button == ovbtNext) (shift & Qt::ShiftModifier) ? Last() : Next();
        };
        buttons.StateCallback = [this](TOvantaView&, TOVVButton button, bool&, bool& enabled) {
            if (button == ovbtPrevious) enabled = NeighbourPicture(grid_.SelectedIndex(), -1) >= 0;
            if (button == ovbtNext) enabled = NeighbourPicture(grid_.SelectedIndex(), 1) >= 0;
        };
    } else {
        // A picture of its own (opened by name): the same one.
        const TOVPictureSource& shown = preview_.IO().LastSource();
        if (!shown.Empty()) {
            const bool loaded = shown.IsArchiveItem() ? view_->IO().LoadFrom(shown)
                                                      : view_->IO().LoadFromFileByExt(shown.File, true);
            if (!loaded) view_->Blank();
        }
    }
}

void TOVFullScreen::Close() {
    if (!IsOpen()) return;
    // The preview (when it was showing the entries) shows the current entry again.
    QWidget* window = window_;
    WindowGone();
    window->hide();
    window->deleteLater();
    owner_.activateWindow();
    if (returnFocus_) returnFocus_->setFocus();
}

bool TOVFullScreen::IsPicture(int index) const {
    if (index < 0 || index >= grid_.EntryCount()) return false;
    const int kind = grid_.EntryKind(index);
    if (kind != kEntryImage && kind != kEntrySupplied) return false;
    const std::string name = grid_.EntryFileName(index);
    return !name.empty() && !NameSaysNotAPicture(name);
}

int TOVFullScreen::NeighbourPicture(int from, int direction) const {
    const int count = grid_.EntryCount();
    for (int i = from + direction; i >= 0 && i < count; i += direction)
        if (IsPicture(i)) return i;
    return -1;
}

void TOVFullScreen::MoveTo(int index) {
    if (index < 0 || index == grid_.SelectedIndex()) return;
    grid_.SetSelectedIndex(index);
}

void TOVFullScreen::Next() { MoveTo(NeighbourPicture(grid_.SelectedIndex(), 1)); }
void TOVFullScreen::Previous() { MoveTo(NeighbourPicture(grid_.SelectedIndex(), -1)); }
void TOVFullScreen::First() { MoveTo(NeighbourPicture(-1, 1)); }
void TOVFullScreen::Last() { MoveTo(NeighbourPicture(grid_.EntryCount(), -1)); }

void TOVFullScreen::StartSlideshow() {
    Open();
    slideshow_.Start();
}

void TOVFullScreen::StepPage(int direction) {
    if (!view_ || view_->LoadRunning()) return;
    TOvantaIO& io = view_->IO();
    const TIOParams& shown = io.Params();
    // Pages of a document; an animation's frames play instead.
    if (shown.ImageCount <= 1 || TOVAnimationPlayer::MayAnimate(shown.FileType)) return;
    const int count = shown.ImageCount;
    const int index = grid_.SelectedIndex();
    const TOVEntryHandle item = grid_.EntryArchiveItem(index);
    const int current = item.IsItem() ? io.PageInItem : shown.ImageIndex;
    const int page = std::clamp(current + direction, 0, count - 1);
    if (page == current) return;
    if (item.IsItem() && item.Catalog->ChangedOnDisk()) {  // its item number may name another item now
        ShowHint(TOvantaMView::kArchiveChangedHint);
        return;
    }
    const bool loaded = item.IsItem() ? io.LoadFrom(TOVPictureSource::OfItem(item.Catalog, item.Item, page))
                                      : io.LoadFrom(TOVPictureSource::OfFile(grid_.EntryFileName(index), page), shown.FileType);
    if (!loaded) view_->Blank();  // nothing of the page before stays as if it were this one
    ShowHint(QString("Page %1 of %2  ·  Ctrl+Page Down, Ctrl+Page Up: next, previous page").arg(page + 1).arg(count));
}

QString TOVFullScreen::HintText() const {
    if (slideshow_.Running())
        return QString("Slideshow, every %1%2  ·  Space: %3  ·  [ ]: interval  ·  S: stop  ·  Esc: leave")
            .arg(Seconds(slideshow_.IntervalMs()), slideshow_.Paused() ? " (paused)" : "",
                 slideshow_.Paused() ? "go on" : "pause");
    return "Esc or F11: leave  ·  \u2190 \u2192: previous, next  ·  + \u2212 0: zoom  ·  S: slideshow  ·  right-click: more";
}

void TOVFullScreen::ShowHint(const QString& text) {
    if (!hint_ || !window_) return;
    hint_->setText(text);
    hint_->adjustSize();
    hint_->move((window_->width() - hint_->width()) / 2, window_->height() - hint_->height() - 24);
    hint_->show();
    hint_->raise();
    hintTimer_.start(kHintShownMs);
}

void TOVFullScreen::ShowMenu(const QPoint& at) {
    if (!view_) return;
    QMenu menu;  // not the black window's child: the menu keeps the desktop's colours
    menu.addAction("Next\tRight", this, [this] { Next(); });
    menu.addAction("Previous\tLeft", this, [this] { Previous(); });
    menu.addSeparator();
    if (slideshow_.Running()) {
        menu.addAction(slideshow_.Paused() ? "Go On\tSpace" : "Pause\tSpace", this, [this] { slideshow_.TogglePause(); });
        menu.addAction("Stop Slideshow\tS", this, [this] { slideshow_.Stop(); });
    } else {
        menu.addAction("Start Slideshow\tS", this, [this] { slideshow_.Start(); });
    }
    QAction* loop = menu.addAction("Loop Slideshow", this, [this](bool on) { slideshow_.SetLoop(on); });
    loop->setCheckable(true);
    loop->setChecked(slideshow_.Loop());
    QMenu* intervals = menu.addMenu("Slideshow Interval");
    for (int ms : TOVSlideshow::Intervals()) {
        QAction* action = intervals->addAction(Seconds(ms), this, [this, ms] { slideshow_.SetIntervalMs(ms); });
        action->setCheckable(true);
        action->setChecked(ms == slideshow_.IntervalMs());
    }
    menu.addSeparator();
    menu.addSeparator();
    AddPictureCommands(menu, *view_);
    menu.addSeparator();
    menu.addAction("Leave Full Screen\tEsc", this, [this] { Close(); });
    menu.exec(view_->viewport()->mapToGlobal(at));
}

bool TOVFullScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleKey(key->key(), key->modifiers())) return true;
    }
    if (event->type() == QEvent::Resize && watched == view_ && hint_ && hint_->isVisible()) ShowHint(hint_->text());
    if (event->type() == QEvent::MouseMove && view_ && watched == view_->viewport()) {
        // The view's own pointer (a hand while it scrolls) comes back.
        if (view_->viewport()->cursor().shape() == Qt::BlankCursor) view_->viewport()->setCursor(shownCursor_);
        pointerTimer_.Start(kPointerHiddenAfterMs);
    }
    return QObject::eventFilter(watched, event);
}

bool TOVFullScreen::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (view_ && HandlePictureKey(*view_, key, modifiers)) return true;
    // The main window's Ctrl+Q does not reach a window of its own: it quits from here as well
    // (the main window takes this one along when it closes).
    if (key == Qt::Key_Q && (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        owner_.close();
        return true;
    }
    if ((modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier && (key == Qt::Key_PageDown || key == Qt::Key_PageUp)) {
        StepPage(key == Qt::Key_PageDown ? 1 : -1);
        return true;
    }
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_F11: Close(); return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown: Next(); return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace: Previous(); return true;
    case Qt::Key_Home: First(); return true;
    case Qt::Key_End: Last(); return true;
    case Qt::Key_Space:
        if (slideshow_.Running()) slideshow_.TogglePause();
        else Next();
        return true;
    case Qt::Key_S:
        if (slideshow_.Running()) slideshow_.Stop();
        else slideshow_.Start();
        return true;
    case Qt::Key_BracketRight: slideshow_.StepInterval(1); return true;
    case Qt::Key_BracketLeft: slideshow_.StepInterval(-1); return true;
    default: return false;
    }
}
