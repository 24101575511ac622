/*
 * Makes and cleans up the private folders below the user's cache folder that hold extracted copies
 * and temporary files. Each public function passes every level below the cache folder through
 * PrivateFolder. It creates a folder with mode 0700, or checks that an existing one is a real
 * folder of this user and tightens its mode. TOVOpenCopies records one owner's extraction folders
 * for removal, and RemoveStaleOpenCopies clears older ones by modification time.
 */
#include "platform/open_copies.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/special_folders.h"

namespace fs = std::filesystem;

bool PrivateFolder(const std::string& folder, TOVError* error) {
    auto fail = [&](const std::string& why, int code = 0) {
        if (error) *error = {code ? ErrorKindOfErrno(code) : TOVErrorKind::InputOutput, why + ": \"" + folder + "\""};
        return false;
    };
    // EEXIST is no failure here: the checks below decide whether the existing entry can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::string("Cannot create ") + std::strerror(errno), errno);
    struct stat info {};
    // lstat does not follow links, so a link in place of the folder fails as not a folder.
    if (::lstat(folder.c_str(), &info) != 0) return fail(std::string("Cannot read ") + std::strerror(errno), errno);
    if (!S_ISDIR(info.st_mode)) return fail("Not a folder");
    if (info.st_uid != ::getuid()) return fail("Not a folder of this user");
    // Any group or other bit, as in mode 0755, is cleared back to 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return fail("Cannot make private");
    return true;
}

std::string OpenCopiesFolder(TOVError* error) {
    const std::string cache = UserCacheFolder();
    if (cache.empty()) {
        if (error) *error = {TOVErrorKind::InputOutput, "No home folder for the copies to open"};
        return {};
    }
    std::error_code ignored;
    // Errors here are ignored; PrivateFolder below reports the folder that cannot be made.
    fs::create_directories(cache, ignored);
    const std::string ours = cache + "/quorvix";
    if (!PrivateFolder(ours, error)) return {};
    const std::string open = ours + "/open";
    if (!PrivateFolder(open, error)) return {};
    return open;
}

int NewPrivateTemporaryFile(TOVError* error) {
    const std::string cache = UserCacheFolder();
    if (cache.empty()) {
        if (error) *error = {TOVErrorKind::InputOutput, "No home folder for temporary copies"};
        return -1;
    }
    std::error_code ignored;
    fs::create_directories(cache, ignored);
    const std::string ours = cache + "/quorvix";
    if (!PrivateFolder(ours, error)) return -1;
    const std::string folder = ours + "/temporary";
    if (!PrivateFolder(folder, error)) return -1;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errno values mean that O_TMPFILE is not supported there.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/copy-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        // Unlinked right away: the descriptor keeps the data, and no name is left behind after a
        // crash.
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0 && error)
        *error = {ErrorKindOfErrno(errno), std::string("Cannot create a temporary copy in \"") + folder + "\": " + std::strerror(errno)};
    return fd;
}

std::string NewOpenCopyFolder(TOVError* error) {
    const std::string base = OpenCopiesFolder(error);
    if (base.empty()) return {};
    // mkdtemp rewrites the X's in place, so the name needs a writable, NUL-terminated buffer.
    std::vector<char> name(base.begin(), base.end());
    const std::string suffix = "/XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {  // mode 0700
        if (error) *error = {ErrorKindOfErrno(errno), std::string("Cannot create a folder in \"") + base + "\": " + std::strerror(errno)};
        return {};
    }
    return name.data();
}

void TOVOpenCopies::Add(const std::string& folder, bool encrypted) { folders_.emplace_back(folder, encrypted); }

void TOVOpenCopies::RemoveAll() {
    // Encrypted copies move to the front, keeping their order, so they are removed first.
    std::stable_partition(folders_.begin(), folders_.end(), [](const auto& folder) { return folder.second; });
    std::string base = OpenCopiesFolder();
    if (!base.empty() && base.back() != '/') base += '/';
    for (const auto& [folder, encrypted] : folders_) {
        // Only what lies below the copies folder: nothing else is ever removed from here.
        if (base.size() <= 1 || folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) continue;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    folders_.clear();
}

int RemoveStaleOpenCopies(std::chrono::seconds maxAge) {
    const std::string base = OpenCopiesFolder();
    if (base.empty()) return 0;
    const std::time_t limit = std::time(nullptr) - std::time_t(maxAge.count());
    std::vector<std::string> stale;
    std::error_code failed;
    // All names are gathered before any removal, so the folder is not changed while it is being
    // iterated.
    for (fs::directory_iterator it(base, failed), end; !failed && it != end; it.increment(failed)) {
        struct stat info {};
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &info) == 0 && info.st_mtime < limit) stale.push_back(path);
    }
    int removed = 0;
    for (const std::string& path : stale) {
        std::error_code ignored;
        // Counts only removals that deleted something and reported no error.
        if (fs::remove_all(path, ignored) > 0 && !ignored) ++removed;
    }
    return removed;
}
