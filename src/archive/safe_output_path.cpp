/*
 * Places archive items below a destination folder so that no name can climb above it and no
 * symbolic link among the folder parts below it is followed. Item paths are split into safe parts,
 * and each folder is made and opened one step at a time through a directory descriptor.
 * TOVPendingFile writes to a hidden temporary name in the item's folder and takes the final name
 * only on Commit (replacing) or CommitBeside (a numbered name); its destructor discards an
 * uncommitted file. CreateFileBelow writes the final name directly, and the folder helpers set
 * times and permissions through descriptors opened the same way.
 */
#include "archive/safe_output_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one directory descriptor and closes it on destruction or replacement; setting fd to -1
// hands the descriptor over.
struct TDescriptor {
    int fd = -1;
    ~TDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    void Reset(int next) {
        if (fd >= 0) ::close(fd);
        fd = next;
    }
};

// Example: "Cannot open folder" with "/x" and ENOENT gives Cannot open folder "/x": followed by
// the system's text for that error.
std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

// The one test of a name part from an archive: "" and "." name nothing, ".." would climb out of
// the destination. Every path written below the destination passes here.
bool IsSafeNamePart(const std::string& part) { return !part.empty() && part != "." && part != ".."; }

}  // namespace

// Both separators split the path, and empty, "." and ".." parts are dropped. So "../a//./b\\c"
// gives a, b and c, and nothing in the result can point above the destination.
std::vector<std::string> SafePathParts(const std::string& itemPath) {
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (IsSafeNamePart(part)) parts.push_back(part);
        part.clear();
    };
    for (char c : itemPath) {
        if (c == '/' || c == '\\')
            flush();
        else
            part += c;
    }
    flush();
    return parts;
}

namespace {

// Makes destination and records which of its folders did not exist before.
void MakeDestination(const std::string& destination, std::vector<std::string>* created) {
    struct stat info{};
    if (::stat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;  // the usual case, once a file is written
    std::error_code fsError;
    if (!created) {
        std::filesystem::create_directories(destination, fsError);
        return;
    }
    std::vector<std::string> missing;
    // Walks up from the normalised path until an ancestor exists, recording each missing level.
    // The root check ends the walk once parent_path no longer changes.
    for (std::filesystem::path at = std::filesystem::path(destination).lexically_normal();
         !at.empty() && !std::filesystem::exists(at, fsError); at = at.parent_path()) {
        missing.push_back(at.string());
        if (at == at.parent_path()) break;
    }
    std::filesystem::create_directories(destination, fsError);
    // The list is reversed so that outer folders come before inner ones in created.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) created->push_back(*it);
}

// The folder made of the first count parts below destination, opened without following links;
// the folders made on the way are added to created.
int OpenFolderParts(const std::string& destination, const std::vector<std::string>& parts, size_t count,
                    std::string& reached, std::string& error, std::vector<std::string>* created) {
    MakeDestination(destination, created);
    TDescriptor dir;
    // The destination itself is opened following links; only the parts below it are guarded.
    dir.fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
        error = ErrorText("Cannot open folder", destination, errno);
        return -1;
    }
    reached = destination;
    for (size_t i = 0; i < count; ++i) {
        reached += (reached.empty() || reached.back() == '/' ? "" : "/") + parts[i];
        // EEXIST is accepted because the folder may already exist; whether it is a real folder is
        // settled by the openat below.
        if (::mkdirat(dir.fd, parts[i].c_str(), 0755) == 0) {
            if (created) created->push_back(reached);
        } else if (errno != EEXIST) {
            error = ErrorText("Cannot create folder", reached, errno);
            return -1;
        }
        // With O_NOFOLLOW, a symbolic link standing in place of a part makes this openat fail, so
        // no write leaves the destination through a link.
        const int next = ::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = ErrorText("Cannot create folder", reached, errno);
            return -1;
        }
        dir.Reset(next);
    }
    const int fd = dir.fd;
    // Ownership passes to the caller, which must close the descriptor.
    dir.fd = -1;
    return fd;
}

// Without kept paths only the last name part counts, so "a/b.txt" becomes b.txt, and a path ending
// in ".." or a separator gives no parts at all.
std::vector<std::string> TargetParts(const std::string& itemPath, bool keepPaths) {
    if (keepPaths) return SafePathParts(itemPath);
    std::vector<std::string> parts;
    const size_t slash = itemPath.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
    if (IsSafeNamePart(last)) parts.push_back(last);
    return parts;
}

// The item's folder below destination, opened without following links, and its file name.
int OpenItemFolder(const std::string& destination, const std::string& itemPath, bool keepPaths, std::string& name,
                   std::string& reached, std::string& error, std::vector<std::string>* created = nullptr) {
    const std::vector<std::string> parts = TargetParts(itemPath, keepPaths);
    // With no usable name the caller skips the item rather than failing.
    if (parts.empty()) return kSkipItem;
    const int fd = OpenFolderParts(destination, parts, parts.size() - 1, reached, error, created);
    if (fd >= 0) name = parts.back();
    return fd;
}

// FILETIME counts 100 ns ticks, and the remainder is moved into range for times before 1970.
// Example: 15,000,000 ticks after the epoch gives 1 s and 500,000,000 ns; 5 ticks before it gives
// -1 s and 999,999,500 ns.
timespec TimeOf(uint64_t fileTime) {
    constexpr int64_t kUnixEpochAsFileTime = 116444736000000000ll;
    const int64_t since = int64_t(fileTime) - kUnixEpochAsFileTime;
    int64_t seconds = since / 10000000, rest = since % 10000000;
    if (rest < 0) {
        --seconds;
        rest += 10000000;
    }
    return timespec{time_t(seconds), long(rest * 100)};
}

}  // namespace

std::unique_ptr<TOVPendingFile> TOVPendingFile::Create(const std::string& destination, const std::string& itemPath,
                                                      bool keepPaths, bool& skip, std::string& error,
                                                      std::vector<std::string>* createdFolders, uint32_t permissions) {
    skip = false;
    std::string name, reached;
    const int dirFd = OpenItemFolder(destination, itemPath, keepPaths, name, reached, error, createdFolders);
    if (dirFd == kSkipItem) {
        skip = true;
        return nullptr;
    }
    if (dirFd < 0) return nullptr;
    std::unique_ptr<TOVPendingFile> file(new TOVPendingFile);
    file->dirFd_ = dirFd;
    file->name_ = name;
    file->shownPath_ = reached + (reached.empty() || reached.back() == '/' ? "" : "/") + name;
    // Each thread has its own generator, seeded once, so no lock is needed.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && file->fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
        // The hidden temporary name is "." plus at most 200 characters of the name, then ".part-"
        // and six hex digits. On a collision O_EXCL fails with EEXIST and a new suffix is tried,
        // up to 100 times; any other error ends the tries.
        file->tempName_.assign(1, '.').append(name, 0, 200).append(".part-").append(suffix);
        file->fd_ = ::openat(dirFd, file->tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 ExtractedPermissions(permissions));
        if (file->fd_ < 0 && errno != EEXIST) break;
    }
    if (file->fd_ < 0) {
        error = ErrorText("Cannot create file", file->shownPath_, errno);
        // Setting done_ keeps the destructor's Discard from unlinking a name that may belong to
        // another file.
        file->done_ = true;
        return nullptr;
    }
    return file;
}

TOVPendingFile::~TOVPendingFile() {
    Discard();
    if (fd_ >= 0) ::close(fd_);
    if (dirFd_ >= 0) ::close(dirFd_);
}

// After this the destructor no longer closes the write descriptor; the caller owns it.
int TOVPendingFile::TakeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// renameat replaces any file already at the name, and a second call returns false.
bool TOVPendingFile::Commit(std::string& error) {
    if (done_) return false;
    done_ = true;
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
        error = ErrorText("Cannot create file", shownPath_, errno);
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        return false;
    }
    return true;
}

bool TOVPendingFile::CommitBeside(std::string& writtenName, std::string& error) {
    if (done_) return false;
    done_ = true;
    // Tries the name itself, then "name (2)", "name (3)" and so on, never replacing an existing
    // file. A failure other than EEXIST ends the search.
    for (int n = 1; n < 100000; ++n) {
        const std::string name = n == 1 ? name_ : NumberedName(name_, n);
        int result = ::renameat2(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link never replaces either.
            result = ::linkat(dirFd_, tempName_.c_str(), dirFd_, name.c_str(), 0);
            // The file is linked and then its temporary name removed, which leaves the same state
            // a rename would.
            if (result == 0) ::unlinkat(dirFd_, tempName_.c_str(), 0);
        }
        if (result == 0) {
            writtenName = name;
            // name_ now follows the written name, so SetModificationTime reaches the right file.
            name_ = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    error = ErrorText("Cannot create file", shownPath_, errno);
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
    return false;
}

void TOVPendingFile::SetModificationTime(uint64_t fileTime) {
    // This acts on name_, so it belongs after a commit. A zero time counts as no time and is
    // skipped, and the access time is left as it is.
    if (fileTime == 0 || dirFd_ < 0) return;
    const timespec times[2] = {timespec{0, UTIME_OMIT}, TimeOf(fileTime)};
    ::utimensat(dirFd_, name_.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void TOVPendingFile::Discard() {
    // Only an uncommitted temporary file is removed; after Commit or CommitBeside this does
    // nothing.
    if (done_) return;
    done_ = true;
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
}

// Unlike TOVPendingFile, this opens the final name itself with O_TRUNC, so an existing file is
// overwritten in place. The caller must close the descriptor it returns.
int CreateFileBelow(const std::string& destination, const std::string& itemPath, bool keepPaths, std::string& error) {
    std::string name, reached;
    TDescriptor dir;
    dir.fd = OpenItemFolder(destination, itemPath, keepPaths, name, reached, error);
    if (dir.fd == kSkipItem) {
        // kSkipItem is not a descriptor, so it is cleared before the guard could close it.
        dir.fd = -1;
        return kSkipItem;
    }
    if (dir.fd < 0) return -1;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir.fd, name.c_str(), flags, 0644);
    if (fd < 0 && errno == ELOOP) {
        // A symbolic link stands where the item goes: replace the link, never write through it.
        if (::unlinkat(dir.fd, name.c_str(), 0) == 0) fd = ::openat(dir.fd, name.c_str(), flags, 0644);
    }
    if (fd < 0) {
        error = ErrorText("Cannot create file", reached + "/" + name, errno);
        return -1;
    }
    return fd;
}

bool CreateFolderBelow(const std::string& destination, const std::string& itemPath,
                       std::vector<std::string>& createdFolders, std::string& error) {
    // Every part is a folder here. The opened descriptor only proves the path and is closed on
    // return.
    const std::vector<std::string> parts = SafePathParts(itemPath);
    std::string reached;
    TDescriptor dir;
    dir.fd = OpenFolderParts(destination, parts, parts.size(), reached, error, &createdFolders);
    return dir.fd >= 0;
}

namespace {

// The folder itemPath below destination, opened following no link on the way; fd -1 when it is not there.
void OpenFolderBelow(const std::string& destination, const std::string& itemPath, TDescriptor& dir) {
    // Nothing is created: the first missing part, or a link in place of one, leaves fd at -1.
    const std::vector<std::string> parts = SafePathParts(itemPath);
    dir.Reset(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; i < parts.size() && dir.fd >= 0; ++i)
        dir.Reset(::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The process's umask, read without changing it (umask() would, for every thread at once).
uint32_t ProcessUmask() {
    // fchmod does not apply the umask, so it is read here instead; 022 is used when no Umask line
    // is found.
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned int mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    return mask & 0777;
}

}  // namespace

void SetFolderTimeBelow(const std::string& destination, const std::string& itemPath, uint64_t fileTime) {
    if (fileTime == 0) return;
    TDescriptor dir;
    OpenFolderBelow(destination, itemPath, dir);
    if (dir.fd < 0) return;
    const timespec times[2] = {timespec{0, UTIME_OMIT}, TimeOf(fileTime)};
    ::futimens(dir.fd, times);
}

void SetFolderPermissionsBelow(const std::string& destination, const std::string& itemPath, uint32_t permissions) {
    TDescriptor dir;
    OpenFolderBelow(destination, itemPath, dir);
    // Example: if ExtractedPermissions gives 0777, a umask of 022 leaves 0755.
    if (dir.fd >= 0) ::fchmod(dir.fd, ExtractedPermissions(permissions) & ~ProcessUmask());
}

std::string NumberedName(const std::string& name, int n) {
    // The cut falls before the last dot unless there is no dot or it starts the name. With 2,
    // photo.jpg gives "photo (2).jpg", .bashrc gives ".bashrc (2)" and archive.tar.gz gives
    // "archive.tar (2).gz".
    const size_t dot = name.rfind('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, cut) + " (" + std::to_string(n) + ")" + name.substr(cut);
}
