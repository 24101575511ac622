#include "mview/icon_disk_cache.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSaveFile>
#include <cctype>
#include <filesystem>

#include "core/string_utils.h"
#include "mview/icon_images.h"
#include "platform/open_copies.h"
#include "platform/special_folders.h"

namespace {

// The folder for the current theme as it is on disk; empty when there is no cache folder.
const std::string& ThemeFolder() {
    static const std::string folder = [] {
        const std::string cache = UserCacheFolder();
        if (cache.empty()) return std::string();
        EnsureIconTheme();
        QString stamp = QIcon::themeName();
        for (const QString& path : QIcon::themeSearchPaths()) {
            const QFileInfo index(path + "/" + QIcon::themeName() + "/index.theme");
            if (!index.exists()) continue;
            stamp += "|" + index.absoluteFilePath() + "|" + QString::number(index.lastModified().toMSecsSinceEpoch());
            break;
        }
        const QByteArray hash = QCryptographicHash::hash(stamp.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        const std::string icons = ov::IncludeTrailingPathDelimiter(cache) + "quorvix/icons";
        // What an earlier theme left goes: one folder at a time.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(icons, error))
            if (entry.path().filename() != hash.toStdString()) std::filesystem::remove_all(entry.path(), error);
        const std::string folder = icons + "/" + hash.toStdString();
        return PrivateFolder(ov::IncludeTrailingPathDelimiter(cache) + "quorvix") && PrivateFolder(icons) &&
                       PrivateFolder(folder)
                   ? folder
                   : std::string();
    }();
    return folder;
}

// A file name from an icon's name: letters, digits, '-', '_' and '.' as they are, the rest '_'.
std::string FileNameOf(const std::string& name, int size) {
    std::string file;
    for (const char c : name) file += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    return file + "@" + std::to_string(size) + ".png";
}

}  // namespace

QImage CachedIcon(const std::string& name, int size, const std::function<QImage()>& draw) {
    const std::string& folder = ThemeFolder();
    if (folder.empty()) return draw();
    const QString path = QString::fromStdString(folder + "/" + FileNameOf(name, size));
    QImage icon(path);
    if (!icon.isNull() && icon.width() == size && icon.height() == size)
        return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    icon = draw();
    if (icon.isNull()) return icon;
    // Whole or not at all: a second window drawing the same icon meanwhile writes the same picture.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && icon.save(&file, "PNG")) file.commit();
    return icon;
}
