// Quorvix: the program entry.
#include "app/main_form.h"
#include "app/program_usage.h"
#include "app/version.h"
#include "archive/legacy_names.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/start_trace.h"
#include "thumbnails/thumbnail_stores.h"

#include <QTimer>
#include <cstdio>
#include <string>

namespace {

const std::string kUsage = programusage::UsageText();

}  // namespace

int main(int argc, char** argv) {
    ov::TraceStart("main");
    // The informative options need no window (nor a display): answered on standard output.
    std::string path, charset, problem;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage.c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("quorvix %s\n", kQuorvixVersion);
            return 0;
        }
        if (arg == "--charset") {
            if (i + 1 >= argc) problem = "--charset needs the name of a character set";
            else charset = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            if (problem.empty()) problem = "unknown option " + arg;
        } else if (path.empty()) {
            path = arg == "--" && i + 1 < argc ? argv[++i] : arg;
        }
    }
    TOVApplication app(argc, argv);
    app.setApplicationDisplayName("Quorvix");
    app.setDesktopFileName("quorvix");
    ov::TraceStart("application made");
    if (problem.empty() && !charset.empty() && !SetLegacyNameCharset(charset))
        problem = "unknown character set: " + charset;
    if (!problem.empty()) {
        // Said where it was typed and in a window, for a start from a desktop launcher.
        std::fprintf(stderr, "quorvix: %s\n%s", problem.c_str(), kUsage.c_str());
        ov::ShowMessageBox(nullptr, QString::fromStdString("quorvix: " + problem));
        return 2;
    }
    // Thumbnails kept between runs; let go after the window, so that what it made is written.
    TOVThumbnailStores::SetShared(TOVThumbnailStores::OpenDefault());
    struct TStoresRelease {
        ~TStoresRelease() { TOVThumbnailStores::SetShared(nullptr); }
    } storesRelease;
    ov::TraceStart("thumbnail stores open");
    TForm1 form;
    ov::TraceStart("window built");
    form.show();
    ov::TraceStart("window shown");
    // Take the keyboard at start: without a window manager (or with one that leaves it to the
    // program) the window is otherwise not active, and its shortcuts (Ctrl+Q, Ctrl+O) never fire.
    form.activateWindow();
    if (!path.empty())
        QTimer::singleShot(0, &form, [&form, path] {
            ov::TraceStart("command line: opening");
            form.OpenCommandLine(path);
            ov::TraceStart("command line: opened");
        });
    return app.exec();
}
