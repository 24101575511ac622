// The thumbnail view end to end, for bench/window.sh:
//   window_bench window ARCHIVE   a real TOvantaMView (1161 x 828, offscreen, the main window's
//                                 settings, the default thread pool) filled flat from ARCHIVE
//                                 (ARCHIVE/FOLDER/: that folder of it; a folder on disk: listed as
//                                 the window lists one, sorted batch by batch):
//                                 time to the first screen complete, time until every entry has
//                                 been shown once (scrolling a page as each page completes), the
//                                 longest stretch the GUI thread spent in one event, peak memory
//   window_bench engine ARCHIVE N the thumbnail engine alone on the same pictures with the same
//                                 box and workers: all of them, and the first N alone
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "timed_application.h"
#include "archive/archive_catalog.h"
#include "mview/ovanta_mview.h"
#include "startup/services.h"
#include "thumbnails/thumbnail_loader.h"
#include "thumbnails/thumbnail_stores.h"
#include "shell/browsing.h"

namespace {

using benchtime::Clock;
using benchtime::Ms;
using benchtime::TTimedApplication;

// As the main window sets the view up (its start-up also loads the icon theme).
void Configure(TOvantaMView& view) {
    WarmUpIcons();
    view.SetTextMargin(3);
    view.ThumbnailsBackground = view.palette().color(QPalette::Base);
    view.AutoAdjustStyle = true;
    view.ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
    view.ThumbnailDisplayFilter = rfFastLinear;
    view.SetThumbWidth(130);
    view.SetThumbHeight(130);
    view.StoreType = ovtFastThumb;
    view.AdjustOrientation = true;  // as the window has it: upright photos
    view.EnableMultiSelect = true;
    view.LookAheadCount = -1;
    if (const char* ahead = std::getenv("LOOKAHEAD")) view.LookAheadCount = std::atoi(ahead);
    view.MultiSelectionOptions = ovmoRegion | ovmoOptimizeForDragging | ovmoSelectOnRightClick;
}

// Whether every cell on screen shows its picture (or its icon, for an entry that has none).
bool ScreenComplete(TOvantaMView& view, int& cells) {
    const QRect screen(view.ViewX(), view.ViewY(), view.viewport()->width(), view.viewport()->height());
    const int pitch = std::max(1, view.Metrics().PitchHeight), columns = std::max(1, view.ColumnCount());
    cells = 0;
    bool complete = true;
    for (int row = std::max(0, screen.top() / pitch - 1); row <= screen.bottom() / pitch + 1; ++row)
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;  // sorted and unfiltered: layout order
            if (index >= view.EntryCount() || !view.EntryRect(index).intersects(screen)) continue;
            ++cells;
            const TOVImageInfo* e = view.ImageList().Entry(index);
            if (e->Kind == kEntryImage && e->CachedImage == kNoStoreHandle) complete = false;
        }
    return complete;
}

int Window(TTimedApplication& app, const std::string& archive) {
    TOVArchiveCatalog::ForgetAll();
    TOvantaMView view;
    TOVBrowsing::Of(view);
    view.resize(1161, 828);
    Configure(view);
    view.show();
    QApplication::processEvents();

    Clock::time_point start;
    double firstScreen = -1, all = -1, filled = -1;
    int firstCells = 0, pages = 0;
    // The view says when its screen is complete; a slow poll covers screens with nothing to load.
    QTimer poll;
    poll.setInterval(20);
    const bool onDisk = QFileInfo(QString::fromStdString(archive)).isDir();
    bool listed = !onDisk;
    auto check = [&] {
        int cells = 0;
        // A folder's screen is complete once its listing has ended (later batches may sort in front).
        if (!listed || view.EntryCount() == 0 || !ScreenComplete(view, cells)) return;
        if (firstScreen < 0) {
            firstScreen = Ms(start);
            firstCells = cells;
        }
        ++pages;
        if (view.ViewY() >= view.MaxViewY()) {
            all = Ms(start);
            poll.stop();
            app.quit();
            return;
        }
        view.SetViewXY(0, view.ViewY() + view.viewport()->height());
    };
    QObject::connect(&poll, &QTimer::timeout, check);
    view.OnAllDisplayed = [&](TOVCustomMView&) { QTimer::singleShot(0, &view, check); };
    view.OnFolderBatch = [&](TOVCustomMView&, int) { view.Sort(ovsbFilename, true, true); };
    view.OnFolderListed = [&](TOVCustomMView&, const std::string&) {
        listed = true;
        filled = Ms(start);
        QTimer::singleShot(0, &view, check);
    };
    QTimer::singleShot(0, [&] {
        app.measuring = true;
        start = Clock::now();
        view.Clear();
        if (onDisk) {
            view.FillFromFolder(archive, false, ovdtNone, ovdtNone, ovdtFilename);
        } else {
            view.FillFromArchive(archive, "", ovfAllFiles, "", true, ovdtNone, ovdtNone, ovdtFilename, true);
            view.Sort(ovsbFilename, true, true);
            filled = Ms(start);
        }
        poll.start();
    });
    rusage threadBefore{}, processBefore{};
    getrusage(RUSAGE_THREAD, &threadBefore);
    getrusage(RUSAGE_SELF, &processBefore);
    app.exec();
    app.measuring = false;
    rusage threadAfter{}, processAfter{};
    getrusage(RUSAGE_THREAD, &threadAfter);
    getrusage(RUSAGE_SELF, &processAfter);
    auto cpu = [](const rusage& a, const rusage& b) {
        auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
        return ms(b.ru_utime) + ms(b.ru_stime) - ms(a.ru_utime) - ms(a.ru_stime);
    };
    std::printf("CPU: GUI thread %.0f ms, whole process %.0f ms\n", cpu(threadBefore, threadAfter), cpu(processBefore, processAfter));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("window: %d entries; first screen (%d cells) %.0f ms; every entry shown once (%d pages) %.0f ms; "
                "longest GUI event %.1f ms (event type %d to %s); peak resident %ld MiB; engine workers %d\n",
                view.EntryCount(), firstCells, firstScreen, pages, all, app.longest, app.longestType, app.longestReceiver,
                usage.ru_maxrss / 1024, view.Starter() ? view.Starter()->WorkerCount() : 0);
    std::printf("GUI thread: paints %d, %.0f ms; posted calls %d, %.0f ms; timers %.0f ms; other %.0f ms\n", app.paints,
                app.paintMs, app.metas, app.metaMs, app.timerMs, app.otherMs);
    if (view.Starter()) {
        const auto stats = view.Starter()->Stats();
        std::printf("engine in the window: %llu results delivered, %llu from the thumbnail stores\n",
                    (unsigned long long)stats.Delivered, (unsigned long long)stats.FromStores);
    }
    std::printf("fill and sort %.0f ms; box %d x %d\n", filled, view.Metrics().BoxWidth, view.Metrics().BoxHeight);
    return 0;
}

// The engine alone: requests for the archive's files in name order (as the view sorts them),
// the same box and workers; time until every result arrived.
double EngineRun(const std::vector<std::string>& sources, int box, int boxHeight, int workers, bool enlarge) {
    TOVArchiveCatalog::ForgetAll();
    std::mutex lock;
    std::condition_variable done;
    size_t delivered = 0;
    const auto start = Clock::now();
    TOVThumbnailLoader loader(
        [&](TOVThumbResult) {
            std::lock_guard guard(lock);
            if (++delivered == sources.size()) done.notify_all();
        },
        workers);
    std::vector<TOVThumbRequest> requests;
    for (size_t i = 0; i < sources.size(); ++i) {
        TOVThumbRequest request;
        request.Id = i + 1;
        request.Source = sources[i];
        request.BoxWidth = box, request.BoxHeight = boxHeight;
        request.Priority = int(sources.size() - i);
        request.Enlarge = enlarge;  // as the view asks: small pictures stretched to the box
        requests.push_back(request);
    }
    loader.Request(requests);
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return delivered == sources.size(); });
    return Ms(start);
}

int Engine(const std::string& archive, int firstCount, int box, int boxHeight) {
    std::vector<std::string> sources;
    {
        auto catalog = TOVArchiveCatalog::Open(archive);
        for (int i = 0; i < catalog->Count(); ++i)
            if (!catalog->ItemIsFolder(i)) sources.push_back(archive + "/" + std::string(catalog->ItemPath(i)));
    }
    std::sort(sources.begin(), sources.end());
    const int workers = std::min(10, int(std::max(2u, std::thread::hardware_concurrency())));
    const double plain = EngineRun(sources, box, boxHeight, workers, false);
    const double all = EngineRun(sources, box, boxHeight, workers, true);
    sources.resize(std::min(sources.size(), size_t(firstCount)));
    const double first = EngineRun(sources, box, boxHeight, workers, true);
    std::printf("engine: all pictures %.0f ms (%.0f ms without stretching small ones); the first %d alone %.0f ms; "
                "workers %d\n",
                all, plain, firstCount, first, workers);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    TTimedApplication app(argc, argv);
    RegisterQuorvixServices("/usr/lib/p7zip/7z.so");
    const std::string command = argc > 2 ? argv[1] : "";
    // QUORVIX_BENCH_STORES=1: the thumbnail cache and the desktop's thumbnails, as the application
    // uses them ($XDG_CACHE_HOME); let go before the exit, so that what was made is written.
    if (const char* stores = std::getenv("QUORVIX_BENCH_STORES"); stores && std::string(stores) == "1")
        TOVThumbnailStores::SetShared(TOVThumbnailStores::OpenDefault());
    struct TRelease {
        ~TRelease() { TOVThumbnailStores::SetShared(nullptr); }
    } release;
    if (command == "window") return Window(app, argv[2]);
    if (command == "engine" && argc > 5) return Engine(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
    std::fprintf(stderr, "usage: window_bench window ARCHIVE|FOLDER | engine ARCHIVE FIRST-COUNT BOX-WIDTH BOX-HEIGHT\n");
    return 2;
}
