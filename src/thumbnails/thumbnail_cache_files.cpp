/*
 * Prepares the cache's folder and database file for the user alone, and reports the identity and
 * size a path names right now, through plain POSIX calls.
 */
#include "thumbnails/thumbnail_cache_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/open_copies.h"
#include "platform/special_folders.h"

bool MakeCacheFolder(const std::string& folder) {
    std::error_code ignored;
    const std::filesystem::path path(folder);
    // Errors making the parents are ignored: PrivateFolder alone decides the answer.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    return PrivateFolder(folder);
}

void MakeCacheFilePrivate(const std::string& path) {
    // O_NOFOLLOW fails on a link instead of changing the file it points to; fchmod also covers a
    // file made earlier with another mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
}

TCacheFileId CacheFileId(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

int64_t CacheFileSize(const std::string& path) {
    struct stat info {};
    // A missing file counts as 0 bytes.
    return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}
