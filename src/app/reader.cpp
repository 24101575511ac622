#include "app/reader.h"

#include <QApplication>
#include <QMetaObject>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/reader_view.h"
#include "app/reading_places.h"
#include "core/string_utils.h"
#include "platform/message_box.h"
#include "mview/display_copy.h"
#include "mview/icon_images.h"
#include "mview/ovanta_mview.h"
#include "thumbnails/thumbnail_loader.h"

namespace {

// Pages held decoded around the current spread: the spread, the next two pages and one back.
constexpr int kAhead = 2;
constexpr int kBehind = 1;

}  // namespace

TOVReader::TOVReader(TOvantaMView& grid, QWidget& owner) : grid_(grid), owner_(owner) {}

TOVReader::~TOVReader() {
    if (window_) RememberPlace();  // the window goes with the program: the page is kept
    engine_.reset();  // its workers stop before the window and the pages go
    if (window_) {
        QWidget* window = std::exchange(window_, nullptr);
        delete window;
    }
}

bool TOVReader::Open(QWidget* pane) {
    if (IsOpen()) {
        window_->activateWindow();
        return true;
    }
    int startPage = 0;
    if (!CollectPages(startPage)) return false;
    book_ = ov::ExtractFilePath(pages_.front().source);
    startPage = RememberedStart(startPage);
    returnFocus_ = QApplication::focusWidget();
    MakeView(pane);
    StartEngine();
    Rearrange();
    spread_ = SpreadOfPage(spreads_, startPage);
    view_->setFocus();
    ShowCurrent(true);
    ReadAhead();
    return true;
}

// The grid's pictures in its order; startPage: the selected one's page.
bool TOVReader::CollectPages(int& startPage) {
    pages_.clear();
    images_.clear();
    asked_.clear();
    ++generation_;
    for (int i = 0; i < grid_.EntryCount(); ++i) {
        const int kind = grid_.EntryKind(i);
        const std::string name = grid_.EntryFileName(i);
        if ((kind != kEntryImage && kind != kEntrySupplied) || name.empty() || NameSaysNotAPicture(name)) continue;
        if (i == grid_.SelectedIndex()) startPage = int(pages_.size());
        TPage page;
        page.entry = i;
        page.source = name;
        page.item = grid_.EntryArchiveItem(i);
        if (grid_.EntryOriginalWidth(i) > 0) page.size = QSize(grid_.EntryOriginalWidth(i), grid_.EntryOriginalHeight(i));
        pages_.push_back(std::move(page));
    }
    return !pages_.empty();
}

// A window of its own over the whole screen (the owner's child, so that it never outlives it),
// or the place of pane in its splitter.
void TOVReader::MakeView(QWidget* pane) {
    auto* splitter = pane ? qobject_cast<QSplitter*>(pane->parentWidget()) : nullptr;
    QWidget* window = nullptr;
    if (splitter) {
        view_ = new TOVReaderView();
        window = view_;
        // It takes the pane's room, and the others keep theirs.
        paneSizes_ = splitter->sizes();
        const int at = splitter->indexOf(pane);
        splitter->insertWidget(at, view_);
        screen_ = pane->size();
        pane->hide();
        QList<int> sizes = paneSizes_;
        sizes.insert(at, paneSizes_[at]);
        sizes[at + 1] = 0;
        splitter->setSizes(sizes);
        replaced_ = pane;
    } else {
        window = new QWidget(&owner_, Qt::Window);
        window->setObjectName("ReaderWindow");
        window->setWindowTitle(owner_.windowTitle());
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new TOVReaderView(window);
        layout->addWidget(view_);
        QScreen* screen = owner_.screen();
        screen_ = screen ? screen->size() : QSize(1920, 1080);
        if (screen) window->setGeometry(screen->geometry());
        window->showFullScreen();
        window->activateWindow();
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    view_->setObjectName("ReaderView");
    view_->OnKey = [this](int key, Qt::KeyboardModifiers modifiers) { return HandleKey(key, modifiers); };
    view_->OnClick = [this](bool rightHalf) { Turn(rightHalf != options_.RightToLeft ? 1 : -1); };
    window_ = window;
    // Closed by the window manager too (then deleted on close): all is given back.
    connect(window, &QObject::destroyed, this, [this, window] {
        if (window_ == window) WindowGone();
    });
}

// The decodes run on workers of their own, which keep nothing in the thumbnail stores.
void TOVReader::StartEngine() {
    if (engine_) return;
    QPointer<TOVReader> self(this);
    engine_ = std::make_unique<TOVThumbnailLoader>(
        [self](TOVThumbResult result) {
            // On a worker: the display copy is made here, the GUI thread only shows it.
            QImage picture;
            if (result.Bitmap)
                picture = MakeDisplayCopy(*result.Bitmap, QSize(result.Bitmap->Width(), result.Bitmap->Height()), rfNone, true);
            const QSize original(result.OriginalWidth, result.OriginalHeight);
            QMetaObject::invokeMethod(
                qApp, [self, id = result.Id, picture = std::move(picture), original] {
                    if (self) self->Arrived(id, picture, original);
                },
                Qt::QueuedConnection);
        },
        2, nullptr);
}

void TOVReader::Close() {
    if (!window_) return;
    // The grid follows the page reached.
    const int entry = EntryOfPage(CurrentSpread().First);
    if (entry >= 0) grid_.SetSelectedIndex(entry);
    QWidget* window = window_;
    auto* splitter = replaced_ ? qobject_cast<QSplitter*>(replaced_->parentWidget()) : nullptr;
    WindowGone();  // now, not when the window is deleted: it may be opened again at once
    if (splitter) {
        // Out of the splitter first, so that the panes get their sizes back.
        window->hide();
        window->setParent(nullptr);
        splitter->setSizes(paneSizes_);
    }
    window->close();
}

void TOVReader::WindowGone() {
    RememberPlace();
    window_ = nullptr;
    view_ = nullptr;
    if (replaced_) replaced_->show();  // the preview is back in its place
    replaced_ = nullptr;
    images_.clear();
    asked_.clear();
    if (engine_) engine_->CancelAll();
    if (returnFocus_) returnFocus_->setFocus();
}

bool TOVReader::HandleKey(int key, Qt::KeyboardModifiers) {
    const int forward = options_.RightToLeft ? -1 : 1;  // what Right means
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_F9: Close(); return true;
    case Qt::Key_Right: Turn(forward); return true;
    case Qt::Key_Left: Turn(-forward); return true;
    case Qt::Key_PageDown:
    case Qt::Key_N: Turn(1); return true;
    case Qt::Key_PageUp:
    case Qt::Key_P:
    case Qt::Key_Backspace: Turn(-1); return true;
    case Qt::Key_Home: GoToSpread(0); return true;
    case Qt::Key_End: GoToSpread(int(spreads_.size()) - 1); return true;
    case Qt::Key_Down: view_->ScrollBy(view_->height() / 10); return true;
    case Qt::Key_Up: view_->ScrollBy(-(view_->height() / 10)); return true;
    case Qt::Key_Space:
        // Down the page first, then on to the next.
        if (!view_->ScrollBy(view_->height() * 9 / 10)) Turn(1);
        return true;
    case Qt::Key_2: {
        const int page = CurrentSpread().First;
        options_.TwoPages = !options_.TwoPages;
        Rearrange();
        spread_ = SpreadOfPage(spreads_, page);
        ShowCurrent(true);
        ReadAhead();
        return true;
    }
    case Qt::Key_D:
        options_.RightToLeft = !options_.RightToLeft;
        ShowCurrent(false);
        return true;
    case Qt::Key_F:
        options_.Fit = TOVReadingFit((options_.Fit + 1) % 4);
        // The pages are decoded again for the new fit (what arrives for the old one is dropped).
        ++generation_;
        images_.clear();
        asked_.clear();
        if (engine_) engine_->CancelAll();
        ShowCurrent(true);
        ReadAhead();
        return true;
    default: return false;
    }
}

// Pages are decoded at the size they are shown, so a turn only copies them to the screen: the
// screen for the whole page (a portrait page of a pair is as high in either mode), its width with
// a long page's length for fitting the width, its height likewise; 100 % at the picture's size.
QSize TOVReader::DecodeBox() const {
    const QSize& s = screen_;
    switch (options_.Fit) {
    case ovrfPage: return s;
    case ovrfWidth: return QSize(s.width(), s.width() * 8);
    case ovrfHeight: return QSize(s.height() * 8, s.height());
    case ovrfActual: break;
    }
    return QSize(kFullSizeBox, kFullSizeBox);
}

void TOVReader::Turn(int direction) {
    if (direction > 0 && spread_ + 1 >= int(spreads_.size())) return OfferNextBook();
    GoToSpread(spread_ + direction);
}

int TOVReader::RememberedStart(int startPage) {
    if (!places_) places_ = std::make_unique<TOVReadingPlaces>();
    const std::optional<TOVReadingPlace> place = places_->Find(book_);
    if (!place) return startPage;
    options_ = place->Options;
    // Opened on its first page (not on a page the user chose): it offers the page left at.
    if (startPage != 0 || place->Page <= 0 || place->Page >= PageCount()) return startPage;
    const QString name = QString::fromStdString(ov::ExtractFileName(ov::ExcludeTrailingPathDelimiter(book_)));
    const QString question = QStringLiteral("Go on reading \"%1\" at page %2 of %3, where you left it?")
                                 .arg(name)
                                 .arg(place->Page + 1)
                                 .arg(PageCount());
    return ov::AskYesNo(&owner_, question) ? place->Page : startPage;
}

std::vector<TOVReadingPlace> TOVReader::RecentBooks(int count) {
    if (!places_) places_ = std::make_unique<TOVReadingPlaces>();
    return places_->Recent(count);
}

void TOVReader::RememberPlace() {
    if (!places_ || spreads_.empty() || book_.empty()) return;
    TOVReadingPlace place;
    place.Book = book_;
    place.Page = CurrentSpread().First;
    place.Pages = PageCount();
    place.Options = options_;
    places_->Remember(place);
}

void TOVReader::OfferNextBook() {
    const std::string next = NextBook ? NextBook() : std::string();
    if (next.empty() || !OpenBook) return;
    const QString question = QStringLiteral("That was the last page. Go on with \"%1\"?")
                                 .arg(QString::fromStdString(ov::ExtractFileName(next)));
    if (!ov::AskYesNo(window_, question)) return;
    Close();
    OpenBook(next);
}

void TOVReader::GoToSpread(int spread) {
    if (spreads_.empty()) return;
    spread = std::clamp(spread, 0, int(spreads_.size()) - 1);
    if (spread == spread_) return;
    spread_ = spread;
    ShowCurrent(true);
    ReadAhead();
}

void TOVReader::Rearrange() {
    std::vector<QSize> sizes;
    sizes.reserve(pages_.size());
    for (const TPage& page : pages_) sizes.push_back(page.size);
    spreads_ = ArrangeSpreads(sizes, options_.TwoPages, options_.CoverAlone);
    spread_ = std::clamp(spread_, 0, std::max(0, int(spreads_.size()) - 1));
}

void TOVReader::ShowCurrent(bool newSpread) {
    if (!view_ || spreads_.empty()) return;
    const TOVSpread spread = CurrentSpread();
    auto image = [this](int page) {
        const auto it = images_.find(page);
        return it == images_.end() ? QImage() : it->second;
    };
    view_->Show(image(spread.First), image(spread.Second), spread.Second >= 0, options_.RightToLeft, options_.Fit, newSpread);
}

void TOVReader::ReadAhead() {
    if (!engine_ || spreads_.empty()) return;
    const TOVSpread spread = CurrentSpread();
    const int first = spread.First, last = spread.Second >= 0 ? spread.Second : spread.First;
    std::vector<TOVThumbRequest> requests;
    for (int page = std::max(0, first - kBehind); page <= std::min(PageCount() - 1, last + kAhead); ++page) {
        if (images_.count(page) || asked_.count(page)) continue;
        TOVThumbRequest request;
        request.Id = generation_ << 32 | (uint64_t(page) + 1);  // an earlier opening's result is told apart
        request.Source = pages_[size_t(page)].source;
        request.Entry = pages_[size_t(page)].item;
        const QSize box = DecodeBox();
        request.BoxWidth = box.width();
        request.BoxHeight = box.height();
        // The pages shown first, then those ahead in reading order, the one behind last.
        request.Priority = page >= first && page <= last ? 1000 : page > last ? 900 - (page - last) : 100;
        request.AdjustOrientation = true;
        asked_[page] = true;
        requests.push_back(std::move(request));
    }
    if (!requests.empty()) engine_->Request(requests);
    // Pages far from here go: a long book never holds more than a few.
    for (auto it = images_.begin(); it != images_.end();)
        it = it->first < first - kBehind - 1 || it->first > last + kAhead + 1 ? images_.erase(it) : std::next(it);
}

void TOVReader::Arrived(uint64_t id, QImage picture, QSize original) {
    if (id >> 32 != generation_ || !IsOpen()) return;
    const int page = int(id & 0xFFFFFFFFu) - 1;
    if (page < 0 || page >= PageCount()) return;
    asked_.erase(page);
    if (picture.isNull()) picture = QImage(1, 1, QImage::Format_RGB32), picture.fill(Qt::darkGray);  // it cannot be shown
    images_[page] = std::move(picture);
    // Its shape is known now: a landscape page stands alone.
    if (!original.isEmpty() && pages_[size_t(page)].size != original) {
        const bool wasLandscape = pages_[size_t(page)].size.width() > pages_[size_t(page)].size.height();
        pages_[size_t(page)].size = original;
        if (wasLandscape != (original.width() > original.height())) {
            const int shown = CurrentSpread().First;
            Rearrange();
            spread_ = SpreadOfPage(spreads_, shown);
        }
    }
    const TOVSpread spread = CurrentSpread();
    if (page == spread.First || page == spread.Second) ShowCurrent(false);
    ReadAhead();
}
