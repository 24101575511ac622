// The application as a user starts it, for bench/app.sh (timed from outside, whole process):
//   app_bench startup          the main window made and shown as main() does; ends after its first
//                              paint has been handled
//   app_bench flat ARCHIVE     the same, then ARCHIVE opened with the content switched to flat;
//                              ends when the first screen of thumbnails is painted complete. Prints
//                              the screen's cells and box for window_bench engine, and the bytes
//                              the process has read by then.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/main_form.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "startup" && !(command == "flat" && argc > 2)) {
        std::fprintf(stderr, "usage: app_bench startup | flat ARCHIVE\n");
        return 2;
    }
    TForm1 form;
    form.show();
    if (command == "startup") {
        // Posted behind the first expose and paint of the shown window.
        QTimer::singleShot(0, &app, [&] { QTimer::singleShot(0, &app, [&] { app.quit(); }); });
        return app.exec();
    }
    const std::string archive = argv[2];
    TOvantaMView& view = *form.OvantaMView1();
    bool done = false;
    view.OnAllDisplayed = [&](TOVCustomMView&) {
        if (done || view.EntryCount() == 0) return;
        done = true;
        int cells = 0;
        for (int i = 0; i < view.EntryCount(); ++i)
            if (view.EntryRect(i).intersects(view.viewport()->rect())) ++cells;
        std::printf("first screen: %d cells, box %d x %d\n", cells, view.Metrics().BoxWidth, view.Metrics().BoxHeight);
        // What the process has read so far (read calls, cache hits included).
        std::FILE* io = std::fopen("/proc/self/io", "r");
        for (char line[128]; io && std::fgets(line, sizeof line, io);)
            if (std::strncmp(line, "rchar:", 6) == 0) std::printf("bytes read: %s", line + 7);
        if (io) std::fclose(io);
        QTimer::singleShot(0, &app, [&] { app.quit(); });
    };
    QTimer::singleShot(0, &form, [&] {
        form.cmbContent()->setCurrentIndex(1);
        form.OpenArchive(archive);
    });
    QTimer::singleShot(120000, &app, [&] { app.exit(1); });  // never waits for ever
    return app.exec();
}
