#include "tools/thumbnail_command.h"

#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <iostream>

#include "archive/archive_catalog.h"
#include "core/global_settings.h"
#include "startup/services.h"
#include "thumbnails/archive_cover.h"
#include "thumbnails/thumbnail_maker.h"
#include "tools/png_output.h"
#include "tools/tool_support.h"
#include "tools/tool_usage.h"

namespace {

constexpr int kDefaultSize = 256;

int Fail(const std::string& archive, const std::string& why) {
    std::cerr << "quorvix-tool: " << archive << ": " << why << "\n";
    return kExitFailed;
}

}  // namespace

// File managers run this under a sandbox with no home folder, no display and no terminal: it
// asks nothing, reads and writes no cache, and leaves no file behind when it fails.
int RunThumbnailCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    std::string sizeText;
    int size = kDefaultSize;
    if (TakeOption(args, "-s", sizeText) || TakeOption(args, "--size", sizeText)) {
        char tail = 0;
        if (std::sscanf(sizeText.c_str(), "%d%c", &size, &tail) != 1 || size < 1 || size > 4096)
            return UsageError(usage::kThumbnail);
    }
    if (args.size() != 2) return UsageError(usage::kThumbnail);
    const std::string& archive = args[0];
    const std::string& output = args[1];

    // A reader that would ask for a password is told there is none.
    GlobalSettings().OnPassword = [](void*, const std::string&, int, std::string& password, bool& handled) {
        handled = true;
        password.clear();
    };
    RegisterQuorvixServices();
    std::shared_ptr<TOVArchiveCatalog> catalog;
    try {
        catalog = TOVArchiveCatalog::Open(archive);
    } catch (const std::exception& error) {
        return Fail(archive, error.what());
    }
    const int32_t cover = ChooseArchiveCover(*catalog);
    if (cover < 0) return Fail(archive, "it holds no picture");

    TOVThumbRequest request;
    request.Entry = {catalog, cover};
    request.Source = request.Entry.Path();
    request.BoxWidth = request.BoxHeight = size;
    request.AdjustOrientation = true;
    request.AllowEmbedded = true;  // only when it covers the box
    TOVThumbnailMaker maker;
    const TOVThumbResult made = maker.FromEntry(request, request.Entry);
    if (!made.Bitmap) return Fail(archive, std::string(catalog->ItemPath(cover)) + ": " + made.Error.Message);

    // Written whole or not at all: a file manager takes any file it finds for the thumbnail.
    QSaveFile file(QString::fromStdString(output));
    const QByteArray png = PngOf(*made.Bitmap);
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return Fail(output, "cannot be written: " + file.errorString().toStdString());
    return kExitDone;
}
