#pragma once
// The reading mode (F9): the pictures of the folder shown, in the grid's order, as the pages of a
// book on black over the whole screen: one page or two side by side (automatic: two where both are
// portrait, the first page alone as a cover, a landscape page alone), left to right or right to
// left (manga; the arrow keys and clicks on the halves follow the direction), fitted to the page,
// its width (Space scrolls down, then turns the page), its height, or 100 %. The current pages and
// the next two are decoded ahead on the thumbnail engine's workers at the screen's size, so turning
// a page shows it at once; Shift+F9 reads in the preview pane instead. Esc or F9 closes it, the grid on the page reached. Each book's page and
// settings are remembered (reading_places.h): opened again, it offers to go on there; past its
// last page it offers the next book of its folder. GUI thread.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/reading_spreads.h"
#include "archive/archive_entry_handle.h"

class QWidget;
class TOVReaderView;
class TOVReadingPlaces;
struct TOVReadingPlace;
class TOVThumbnailLoader;
class TOvantaMView;
struct TOVThumbResult;

struct TOVReadingOptions {
    bool TwoPages = true;
    bool CoverAlone = true;
    bool RightToLeft = false;
    TOVReadingFit Fit = ovrfPage;
};

class TOVReader : public QObject {
    Q_OBJECT
public:
    TOVReader(TOvantaMView& grid, QWidget& owner);
    ~TOVReader() override;

    // Opens on the grid's selected picture (its first when none), full screen, or in the place of
    // pane (the preview, in its splitter) until it closes; false when the folder shows no picture.
    bool Open(QWidget* pane = nullptr);
    void Close();
    bool IsOpen() const { return window_ != nullptr; }
    QWidget* Window() const { return window_; }
    TOVReaderView* View() const { return view_; }

    const TOVReadingOptions& Options() const { return options_; }
    int PageCount() const { return int(pages_.size()); }
    // The grid's entry of a page.
    int EntryOfPage(int page) const { return page >= 0 && page < PageCount() ? pages_[size_t(page)].entry : -1; }
    TOVSpread CurrentSpread() const { return spreads_.empty() ? TOVSpread() : spreads_[size_t(spread_)]; }
    // The page has been decoded and is held.
    bool PageReady(int page) const { return images_.count(page) != 0; }

    // The books read last, the latest first (their folders' paths, pages and settings).
    std::vector<TOVReadingPlace> RecentBooks(int count = 20);

    // The book after this one in its folder (empty when none), and opening it (the window shows
    // it and opens the reading mode again).
    std::function<std::string()> NextBook;
    std::function<void(const std::string& book)> OpenBook;

private:
    struct TPage {
        int entry = -1;
        std::string source;
        TOVEntryHandle item;
        QSize size;  // known once read (the grid may know it from its thumbnail)
    };
    bool CollectPages(int& startPage);
    void MakeView(QWidget* pane);
    void StartEngine();
    // Where the book was left: the page to start from (the settings are taken too).
    int RememberedStart(int startPage);
    void RememberPlace();
    QSize DecodeBox() const;
    void OfferNextBook();
    // The window has gone (closed here or by the window manager): the place is remembered and
    // the pages let go of.
    void WindowGone();
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    void Turn(int direction);  // +1 forward in the reading order
    void GoToSpread(int spread);
    void Rearrange();
    void ShowCurrent(bool newSpread);
    // Asks for the current spread's pages and the next two; lets go of pages far behind.
    void ReadAhead();
    void Arrived(uint64_t id, QImage picture, QSize original);

    TOvantaMView& grid_;
    QWidget& owner_;
    TOVReadingOptions options_;
    std::vector<TPage> pages_;
    std::vector<TOVSpread> spreads_;
    int spread_ = 0;
    std::map<int, QImage> images_;  // decoded pages
    std::map<int, bool> asked_;     // pages asked of the engine, not arrived yet
    uint64_t generation_ = 0;       // grows with each opening: results of an earlier one are dropped
    QSize screen_;                  // the screen's size, which pages are decoded for
    QWidget* window_ = nullptr;     // a child window of owner_, while open
    TOVReaderView* view_ = nullptr;
    QPointer<QWidget> returnFocus_;
    QPointer<QWidget> replaced_;  // the pane the reading view stands in for
    QList<int> paneSizes_;        // its splitter's sizes before
    std::string book_;  // the folder the pages are in: the book's key
    std::unique_ptr<TOVReadingPlaces> places_;  // opened on first use
    std::unique_ptr<TOVThumbnailLoader> engine_;  // last: its workers stop before the rest goes
};
