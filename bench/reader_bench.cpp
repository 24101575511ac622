// Turning pages in the reading mode, as a reader turns them:
//   reader_bench BOOK [TURNS]   the main window (offscreen, 1920 x 1080 screen) opens BOOK (a cbz,
//                               or a path through archives), the reading mode opens on its first
//                               page, and each turn (Right) waits first until the next spread was
//                               read ahead; a turn is timed from the key to the end of the repaint
//                               that shows the new pages. Prints the median and longest turn, and
//                               the longest stretch the GUI thread spent in one event meanwhile
//                               (the decodes run on workers).
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timed_application.h"
#include "app/main_form.h"
#include "app/reader.h"
#include "app/reader_view.h"
#include "platform/message_box.h"

namespace {

using benchtime::Clock;
using benchtime::Ms;
using benchtime::TTimedApplication;

bool WaitFor(const std::function<bool()>& ready, int seconds) {
    const auto start = Clock::now();
    while (!ready()) {
        if (Ms(start) > seconds * 1000.0) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reader_bench BOOK [TURNS]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QPA_OFFSCREEN_SCREEN_SIZE", "1920x1080", 0);
    TTimedApplication app(argc, argv);
    const std::string book = argv[1];
    const int turns = argc > 2 ? std::atoi(argv[2]) : 10;
    // From the first page every run: "go on where you left it?" is answered no.
    ov::SetMessageHooks({[](const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); },
                         [](const QString&) { return false; }, {}});
    TForm1 form;
    form.show();
    form.OpenCommandLine(book);
    if (!WaitFor([&] { return form.OvantaMView1()->EntryCount() > 0; }, 60)) return std::fprintf(stderr, "nothing listed\n"), 1;
    form.OvantaMView1()->SetSelectedIndex(-1);
    TOVReader& reader = *form.Reader();
    if (!reader.Open()) return std::fprintf(stderr, "no pages\n"), 1;
    std::vector<double> times;
    // The window's first showing is its opening, not a turn: measured from the first turn on.
    WaitFor([&] { return reader.PageReady(0); }, 60);
    for (int settle = 0; settle < 20; ++settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    app.measuring = true;
    for (int turn = 0; turn < turns; ++turn) {
        const TOVSpread now = reader.CurrentSpread();
        const int next = (now.Second >= 0 ? now.Second : now.First) + 1;
        if (next >= reader.PageCount()) break;
        // Read ahead: the next spread's pages (one or two) are in before the key.
        if (!WaitFor([&] { return reader.PageReady(next) && (next + 1 >= reader.PageCount() || reader.PageReady(next + 1)); }, 60))
            return std::fprintf(stderr, "page %d never arrived\n", next), 1;
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(reader.View(), &press);
        reader.View()->repaint();  // the frame that shows it
        times.push_back(Ms(start));
    }
    app.measuring = false;
    if (times.empty()) return std::fprintf(stderr, "no turns\n"), 1;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("page area %d x %d\n", reader.View()->width(), reader.View()->height());
    std::printf("turns: %zu, median %.2f ms, longest %.2f ms; GUI thread at most %.1f ms in one event (type %d, %s)\n",
                times.size(), sorted[sorted.size() / 2], sorted.back(), app.longest, app.longestType, app.longestReceiver);
    reader.Close();
    return 0;
}
