// The image view at work (offscreen):
//   view_bench load ARCHIVE-ENTRY JPEG-FILE
//       a 12-megapixel JPEG from a zip shown fitted in a 363 x 653 pane, from the load request
//       to the first paint, against a bare full-size libjpeg-turbo decode of the same file; and
//       the longest stretch the GUI thread was busy meanwhile
//   view_bench pan
//       median repaint of a 1161 x 828 view panning a picture zoomed to 200 %, for 1, 12 and 50
//       megapixels
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include <jpeglib.h>

#include "startup/services.h"
#include "view/ovanta_view.h"
#include "photo_images.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The scale callback answers 1 for any size, so the whole picture is decoded, as the view keeps
// it.
double BareDecodeMs(const TBytes& jpeg) {
    QElapsedTimer timer;
    timer.start();
    std::vector<uint8_t> picture;  // the whole picture, as the view keeps it
    DecodeJpegBare(jpeg, [](int, int) { return 1; }, picture);
    return timer.nsecsElapsed() / 1e6;
}

// The JPEG file is read into memory once. Each of the five rounds builds a new view, so no decoded
// picture carries over between rounds.
int Load(const std::string& entry, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const TBytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> shows, bares, stretches;
    for (int round = 0; round < 5; ++round) {
        TOvantaView view;
        view.resize(363, 653);
        view.show();
        view.SetAutoShrink(true);
        view.SetAsyncLoading(true);
        view.SetZoomFilter(rfFastLinear);
        bool loaded = false, finished = false;
        view.OnImageLoaded = [&](TOvantaIO&) { loaded = true; };
        view.OnFinishWork = [&](TOvantaIO&) { finished = true; };
        // Lets the show and resize take effect before the clock starts.
        QApplication::processEvents();
        QElapsedTimer timer, step;
        timer.start();
        if (!view.IO().LoadFromFile(entry)) {
            std::fprintf(stderr, "%s: %s\n", entry.c_str(), view.IO().LastError().c_str());
            return 1;
        }
        // LoadFromFile runs on the GUI thread, so its own duration counts as a stretch.
        double longest = timer.nsecsElapsed() / 1e6;  // the request itself
        // Each pass handles events for up to 5 ms and records its own duration, so longest holds
        // the worst single pass. The loop ends once either callback has set its flag.
        while (!loaded && !finished) {
            step.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, step.nsecsElapsed() / 1e6);
        }
        // Ending through OnFinishWork without OnImageLoaded, or with the load aborting, counts as
        // a failure.
        if (!loaded || view.IO().Aborting()) {
            std::fprintf(stderr, "%s: %s\n", entry.c_str(), view.IO().LastError().c_str());
            return 1;
        }
        // The first paint counts both toward the load-to-paint time and toward the longest
        // stretch.
        step.start();
        view.Paint();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
        shows.push_back(timer.nsecsElapsed() / 1e6);
        stretches.push_back(longest);
        // The bare decode is timed after the view's timer was read, so it adds nothing to shows.
        bares.push_back(BareDecodeMs(jpeg));
    }
    const double show = Median(shows), bare = Median(bares);
    std::printf("load to first paint %.1f ms, bare full-size decode %.1f ms, ratio %.3f; longest GUI stretch %.1f ms\n",
                show, bare, show / bare, *std::max_element(stretches.begin(), stretches.end()));
    return 0;
}

double PanMedianMs(int width, int height) {
    TOvantaView view;
    view.resize(1161, 828);
    view.show();
    view.SetZoomFilter(rfFastLinear);
    TOVBitmap* picture = view.GetOVBitmap();
    picture->Allocate(width, height, ov24RGB);
    // The pixels follow x*7 + y*3 truncated to a byte; at x = 1, y = 0 that is 7. This keeps the
    // picture from being flat.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->ScanLine(y);
        for (int x = 0; x < width * 3; ++x) row[x] = uint8_t(x * 7 + y * 3);
    }
    // The pixels were written straight into the view's bitmap, so the view is told of the change
    // before zooming.
    view.ImageChange(0);
    view.Update();
    view.SetZoom(200);
    // The first paint at 200 % is untimed, so every timed paint is a repaint after a pan.
    view.Paint();
    std::vector<double> times;
    QElapsedTimer timer;
    // Sixty pans of 10 by 7 pixels; the median is the 31st time after sorting.
    for (int i = 1; i <= 60; ++i) {
        view.SetViewXY(view.ViewX() + 10, view.ViewY() + 7);
        timer.start();
        view.Paint();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

// The first paint of a fitted 12-megapixel picture in the preview pane.
double FitPaintMs() {
    TOvantaView view;
    view.resize(363, 653);
    view.show();
    view.SetAutoShrink(true);
    view.SetZoomFilter(rfFastLinear);
    TOVBitmap* picture = view.GetOVBitmap();
    picture->Allocate(4000, 3000, ov24RGB);
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        // Each round signals the change again, so every timed paint is once more a first paint of
        // the fitted picture.
        view.ImageChange(0);
        view.Update();
        QElapsedTimer timer;
        timer.start();
        view.Paint();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

int Pan() {
    std::printf("fitted 4000 x 3000 in 363 x 653: first paint %.2f ms\n", FitPaintMs());
    // The sizes give about 1.08, 12 and 49.97 megapixels, the 1, 12 and 50 of the heading.
    for (const auto& [w, h] : {std::pair{1200, 900}, std::pair{4000, 3000}, std::pair{8660, 5770}})
        std::printf("%d x %d at 200 %%: median repaint %.2f ms\n", w, h, PanMedianMs(w, h));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before QApplication is constructed, since that is when the platform plugin
    // is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterQuorvixServices();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "load") return Load(args[1], args[2]);
    if (args.size() == 1 && args[0] == "pan") return Pan();
    std::fprintf(stderr, "usage: see the head of bench/view_bench.cpp\n");
    return 2;
}
