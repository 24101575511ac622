/*
 * Maps classic special-folder numbers, plus the temporary and cache folders, to XDG locations
 * taken from Qt's standard paths or the environment. The *Folder helpers add a trailing slash
 * through WithSlash.
 */
#include "platform/special_folders.h"

#include <QStandardPaths>
#include <cstdlib>

namespace {
std::string FromLocation(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location).toStdString();
}
}  // namespace

std::string SpecialFolderPath(int folder) {
    switch (folder) {
    case ovsfCommonAppData: {
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        std::string first = (dirs && *dirs) ? std::string(dirs) : std::string("/usr/local/share");
        // Only the first entry counts: "/usr/share/:/opt" gives "/usr/share", and a lone "/" is
        // kept.
        first = first.substr(0, first.find(':'));
        while (first.size() > 1 && first.back() == '/') first.pop_back();
        return first;
    }
    case ovsfDesktop: return FromLocation(QStandardPaths::DesktopLocation);
    case ovsfPersonal: return FromLocation(QStandardPaths::DocumentsLocation);
    case ovsfMyMusic: return FromLocation(QStandardPaths::MusicLocation);
    case ovsfMyVideo: return FromLocation(QStandardPaths::MoviesLocation);
    case ovsfMyPictures: return FromLocation(QStandardPaths::PicturesLocation);
    // Any other number gives empty text.
    default: return {};
    }
}

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // Trailing slashes are taken off below, but a bare "/" is kept.
    std::string folder = (tmp && *tmp) ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string UserCacheFolder() {
    // A relative XDG_CACHE_HOME is invalid and ignored.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/') return cache;
    const char* home = std::getenv("HOME");
    // HOME must also be absolute; otherwise no folder is known.
    if (home && *home == '/') return std::string(home) + "/.cache";
    return {};
}

namespace {
std::string WithSlash(std::string folder) {
    // Empty text stays empty, so a missing folder does not become "/".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

std::string TempFolder() { return WithSlash(TemporaryFolder()); }
std::string DesktopFolder() { return WithSlash(SpecialFolderPath(ovsfDesktop)); }
std::string DocumentsFolder() { return WithSlash(SpecialFolderPath(ovsfPersonal)); }
std::string PicturesFolder() { return WithSlash(SpecialFolderPath(ovsfMyPictures)); }
std::string VideosFolder() { return WithSlash(SpecialFolderPath(ovsfMyVideo)); }
