// Quorvix: the program entry.
#include "app/main_form.h"
#include "archive/legacy_names.h"
#include "platform/application.h"
#include "thumbnails/thumbnail_stores.h"

#include <QTimer>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    app.setDesktopFileName("quorvix");
    // quorvix [--charset NAME] [ARCHIVE | ARCHIVE/FOLDER/ | FOLDER | PICTURE]; NAME is the code
    // page of item names stored without a UTF-8 flag, for this run only.
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--charset" && i + 1 < argc) {
            if (!SetLegacyNameCharset(argv[++i])) {
                std::fprintf(stderr, "quorvix: unknown character set: %s\n", argv[i]);
                return 2;
            }
        } else if (path.empty()) {
            path = arg;
        }
    }
    // Thumbnails kept between runs; let go after the window, so that what it made is written.
    TOVThumbnailStores::SetShared(TOVThumbnailStores::OpenDefault());
    struct TStoresRelease {
        ~TStoresRelease() { TOVThumbnailStores::SetShared(nullptr); }
    } storesRelease;
    TForm1 form;
    form.show();
    // Take the keyboard at start: without a window manager (or with one that leaves it to the
    // program) the window is otherwise not active, and its shortcuts (Ctrl+Q, Ctrl+O) never fire.
    form.activateWindow();
    if (!path.empty()) QTimer::singleShot(0, &form, [&form, path] { form.OpenCommandLine(path); });
    return app.exec();
}
