// How long the GUI thread goes without serving its event loop while 48-megapixel pictures are
// previewed, zoomed and shown full screen, in the main window (offscreen or on a display), and
// how soon a selected picture shows fitted in the preview:
//   preview_latency_bench [WIDTH HEIGHT]
// A zip of two photo-like JPEGs (8000 x 6000 unless given) is opened; a 5 ms timer on the GUI
// thread records the longest gap between its ticks in each phase: the first picture previewed,
// zoomed to 100 %, panned and zoomed out step by step, the next picture asked for while the first
// still loads, and the full-screen window with a step to the next picture and a zoom there.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "app/full_screen.h"
#include "app/main_form.h"
#include "photo_images.h"
#include "platform/application.h"

namespace {

// The longest gap between ticks of a 5 ms timer since the phase began.
class TLatencyProbe {
public:
    TLatencyProbe() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
        timer_.start();
    }
    void Begin() { longest_ = 0, last_ = clock_.nsecsElapsed(); }
    double LongestMs() const { return longest_ / 1e6; }

private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

// Serves the event loop until done() holds, then for settleMs more (the repaints that follow).
bool Serve(const std::function<bool()>& done, int settleMs = 300, int limitMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    timer.restart();
    while (timer.elapsed() < settleMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    const int width = argc > 2 ? std::atoi(argv[1]) : 8000, height = argc > 2 ? std::atoi(argv[2]) : 6000;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    {
        const TBytes jpeg = MakePhotoJpeg(width, height);
        for (const char* name : {"a.jpg", "b.jpg"}) {
            std::ofstream out(folder + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        }
    }
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start("zip", {"-q", "-0", "big.zip", "a.jpg", "b.jpg"});
    if (!zip.waitForFinished(120000) || zip.exitCode() != 0) {
        std::fprintf(stderr, "zip failed\n");
        return 1;
    }

    TForm1 form;
    form.show();
    Serve([] { return true; });
    if (!form.OpenArchive(folder + "/big.zip")) return 1;
    TOvantaMView& grid = *form.OvantaMView1();
    TOvantaView& preview = *form.OvantaView1();
    grid.WaitForLoads();
    Serve([] { return true; });
    // The window may have selected and previewed the first entry by itself: that one is shown
    // before the probe starts, and the phases begin from the second.
    Serve([&] { return grid.SelectedIndex() < 0 || preview.IO().RunningLoaderThreads() == 0; });

    TLatencyProbe probe;
    double overall = 0;
    auto report = [&](const char* phase) {
        std::printf("%-44s longest GUI gap %6.1f ms\n", phase, probe.LongestMs());
        overall = std::max(overall, probe.LongestMs());
    };
    // Loaded and painted: the middle of what was last painted is no longer the black background.
    // (The item loaded is the archive's item: a.jpg 0, b.jpg 1, as the grid lists them.) The
    // picture may be a reduction for the area (w: its own width, whole or reduced).
    auto shows = [](TOvantaView& view, int w, int item) {
        return [&view, w, item] {
            const QImage& shown = view.BackBuffer();
            const int loaded = view.IOBitmap()->Width();
            return view.IO().RunningLoaderThreads() == 0 && view.IO().Params().ImageIndex == item &&
                   std::abs(loaded * view.Reduction() - w) < view.Reduction() + 1 && !shown.isNull() &&
                   (shown.pixel(shown.width() / 2, shown.height() / 2) & 0xFFFFFF) != 0;
        };
    };

    probe.Begin();
    QElapsedTimer selected;
    selected.start();
    double shownAfter = -1;
    grid.SetSelectedIndex(1);
    if (!Serve([&] {
            if (shownAfter < 0 && shows(preview, width, 1)()) shownAfter = selected.nsecsElapsed() / 1e6;
            return shownAfter >= 0;
        }))
        return 1;
    report("preview: a picture, fitted");
    std::printf("%-44s %6.1f ms (decoded %d px wide)\n", "preview: shown after its selection", shownAfter,
                preview.IOBitmap()->Width());

    probe.Begin();
    preview.ZoomIn(true);  // to 100 %
    Serve([] { return true; }, 100);
    for (int i = 0; i < 5; ++i) {
        preview.SetViewXY(preview.ViewX() + 300, preview.ViewY() + 200);
        Serve([] { return true; }, 50);
    }
    for (double zoom = 80; zoom > 5; zoom *= 0.7) {
        preview.SetZoom(zoom);
        Serve([] { return true; }, 50);
    }
    preview.ZoomOut(true);  // back to the fit
    Serve([] { return true; });
    report("preview: 100 %, panned, zoomed out, fitted");

    probe.Begin();
    grid.SetSelectedIndex(0);
    Serve([&] { return preview.IO().RunningLoaderThreads() > 0; }, 30);
    grid.SetSelectedIndex(1);  // while the other one loads
    if (!Serve(shows(preview, width, 1))) return 1;
    report("preview: next, and back while it loads");

    TOVFullScreen& full = *form.FullScreen();
    probe.Begin();
    full.Open();
    if (!Serve([&] { return full.View() && shows(*full.View(), width, 1)(); })) return 1;
    report("full screen: opened, fitted");

    probe.Begin();
    full.Previous();
    if (!Serve([&] { return shows(*full.View(), width, 0)(); })) return 1;
    full.View()->ZoomIn(true);
    Serve([] { return true; }, 100);
    full.View()->ZoomOut(true);
    Serve([] { return true; });
    report("full screen: another picture, 100 %, fitted");

    probe.Begin();
    full.Close();
    if (!Serve(shows(preview, width, 0))) return 1;
    report("full screen closed: the preview again");
    std::printf("%-44s longest GUI gap %6.1f ms\n", "overall", overall);
    return 0;
}
