// The thumbnail view at work, for bench/thumbnail_view.sh:
//   mview_bench fill ARCHIVE    flat fill of every item, on demand, against building the
//                               catalogue's item table alone (alternating rounds, medians), and
//                               the resident memory with the view filled
//   mview_bench sort ARCHIVE    sorting the filled view by name against std::sort of the same
//                               names in the same order with the same comparison
//   mview_bench paint           full repaints of a 1920 x 1080 grid of loaded thumbnails with
//                               1,000 and with 100,000 entries (median of 60)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_catalog.h"
#include "mview/ovanta_mview.h"
#include "startup/services.h"
#include "shell/browsing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since the given point in milliseconds, kept as a double so that sub-millisecond
// times keep their fraction.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Takes the vector by value, so sorting it leaves the caller's timings in round order. Needs at
// least one value. For an odd count it returns the middle (5 rounds give index 2); for an even
// count it returns the upper of the two middle values, so {1, 2, 3, 4} gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Scans /proc/self/status for the line that starts with "VmRSS:", whose figure is in kB, and
// rounds down to MiB. For example, "VmRSS:   524288 kB" gives 512. Returns 0 when the file can't
// be read or has no such line.
long ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

// Sizes, shows and styles the view with 130 x 130 thumbnails. It then serves pending events, so
// that the show and resize are handled before anything is timed.
void Prepare(TOvantaMView& view, int width, int height) {
    view.resize(width, height);
    view.show();
    view.SetTextMargin(3);
    view.ThumbnailsBackground = view.palette().color(QPalette::Base);
    view.ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
    view.SetThumbWidth(130);
    view.SetThumbHeight(130);
    view.StoreType = ovtFastThumb;
    view.ThumbnailDisplayFilter = rfFastLinear;
    QApplication::processEvents();
}

// Clears the view first, so that every round fills from empty instead of adding to the previous
// round's entries.
void Fill(TOvantaMView& view, const std::string& archive) {
    view.Clear();
    view.FillFromArchive(archive, "", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
}

// Five alternating rounds. Each times opening the catalogue alone, then a whole fill of the view.
// ForgetAll runs before each timing, so both start from the same catalogue state.
int FillBench(const std::string& archive) {
    TOvantaMView view;
    TOVBrowsing::Of(view);
    Prepare(view, 589, 653);
    std::vector<double> table, fill;
    for (int round = 0; round < 5; ++round) {
        TOVArchiveCatalog::ForgetAll();
        auto start = Clock::now();
        auto catalog = TOVArchiveCatalog::Open(archive);
        table.push_back(Ms(start));
        // Drops the catalogue opened for the table timing before the fill round begins.
        catalog.reset();
        TOVArchiveCatalog::ForgetAll();
        start = Clock::now();
        Fill(view, archive);
        fill.push_back(Ms(start));
    }
    // The ratio is of the two medians, so a 120 ms fill against a 100 ms table prints 1.20.
    std::printf("fill of %d entries (flat, on demand): median %.1f ms; building the item table alone: median "
                "%.1f ms; ratio %.2f\n",
                view.EntryCount(), Median(fill), Median(table), Median(fill) / Median(table));
    // Read after the last round, while the view still holds every entry.
    std::printf("resident memory with the view filled: %ld MiB\n", ResidentMiB());
    return 0;
}

// Fills once, then runs five rounds. Each round shuffles the view, copies its names in that
// shuffled order, and times the view's name sort against std::sort of the copy with the same
// comparison.
int SortBench(const std::string& archive) {
    TOvantaMView view;
    TOVBrowsing::Of(view);
    Prepare(view, 589, 653);
    Fill(view, archive);
    std::vector<double> ours, reference;
    for (int round = 0; round < 5; ++round) {
        view.Sort(ovsbRandom, true, true);  // a shuffled start
        std::vector<std::string> names;
        // The names are captured after the shuffle, so the reference sort starts from the same
        // order as the view.
        for (int i = 0; i < view.EntryCount(); ++i) names.push_back(view.EntryFileName(i));
        auto start = Clock::now();
        view.Sort(ovsbFilename, true, true);
        ours.push_back(Ms(start));
        start = Clock::now();
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return CompareSortTexts(a, b, true) < 0; });
        reference.push_back(Ms(start));
        // Only the first entry is compared, and a mismatch is printed without stopping the rounds.
        if (names.front() != view.EntryFileName(0)) std::printf("orders differ!\n");
    }
    std::printf("sort of %d entries by name: median %.1f ms; std::sort of the same names: median %.1f ms; ratio %.2f\n",
                view.EntryCount(), Median(ours), Median(reference), Median(ours) / Median(reference));
    return 0;
}

// A 1920 x 1080 view of entries scrolled half-way, with loaded thumbnails (twice the box, as the
// loads deliver them) for the cells in view and their display copies made.
std::unique_ptr<TOvantaMView> PaintView(int entries) {
    auto view = std::make_unique<TOvantaMView>();
    TOVBrowsing::Of(*view);
    Prepare(*view, 1920, 1080);
    view->LockUpdate();
    for (int i = 0; i < entries; ++i)
        view->InsertFileEntry(i, "/bench.zip/photos/IMG_" + std::to_string(100000 + i) + ".jpg", true, ovdtNone,
                              ovdtNone, ovdtFilename, false, false);
    view->UnlockUpdate();
    // Scrolls to half the largest vertical position, so with 100,000 entries the cells in view lie
    // deep in the list.
    view->SetViewXY(0, view->MaxViewY() / 2);
    TOVBitmap picture;
    picture.SetLocation(ovMemory);
    // A 236 x 178 picture, 3 bytes a pixel, shared by every visible cell.
    picture.Allocate(236, 178, ov24RGB);
    // Each row is Width * 3 bytes. The cast to uint8_t wraps x * 7 + y * 3, giving a varied
    // pattern in every byte.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width() * 3; ++x) picture.ScanLine(y)[x] = uint8_t(x * 7 + y * 3);
    // The visible area in content coordinates: the scroll position as origin and the viewport's
    // size. Only entries whose rectangles meet it get the picture.
    const QRect seen(view->ViewX(), view->ViewY(), view->viewport()->width(), view->viewport()->height());
    for (int i = 0; i < view->EntryCount(); ++i)
        if (view->EntryRect(i).intersects(seen)) view->SetEntryImage(i, picture);
    // The first paint is done here, outside the timed rounds.
    view->PaintNow();
    return view;
}

// Times 300 direct paints of each view, then 100 repaints of the large view through Qt's own paint
// path.
int PaintBench() {
    auto small = PaintView(1000);
    auto large = PaintView(100000);
    // Alternating rounds, so that both see the same machine.
    std::vector<double> smallTimes, largeTimes;
    for (int round = 0; round < 300; ++round) {
        auto start = Clock::now();
        small->PaintNow();
        smallTimes.push_back(Ms(start));
        start = Clock::now();
        large->PaintNow();
        largeTimes.push_back(Ms(start));
    }
    std::vector<double> throughQt;
    for (int round = 0; round < 100; ++round) {
        const auto start = Clock::now();
        // repaint() paints at once instead of queueing an update, so each sample covers a whole
        // paint event.
        large->viewport()->repaint();
        throughQt.push_back(Ms(start));
    }
    std::printf("a whole paint event through Qt (repaint, backing store, flush): median %.2f ms\n", Median(throughQt));
    // A ratio near 1 means the paint cost does not grow with the entry count: 2.0 ms against 2.2
    // ms gives 1.10.
    const double a = Median(smallTimes), b = Median(largeTimes);
    std::printf("full repaint of a 1920 x 1080 grid of loaded thumbnails: median %.2f ms with 1,000 entries, "
                "%.2f ms with 100,000 (ratio %.2f)\n",
                a, b, b / a);
    return 0;
}

}  // namespace

// Unknown commands, and fill or sort without an archive argument, print the usage and return 2.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterQuorvixServices("/usr/lib/p7zip/7z.so");
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "fill" && argc > 2) return FillBench(argv[2]);
    if (command == "sort" && argc > 2) return SortBench(argv[2]);
    if (command == "paint") return PaintBench();
    std::fprintf(stderr, "usage: mview_bench fill ARCHIVE | sort ARCHIVE | paint\n");
    return 2;
}
