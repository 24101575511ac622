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

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> SafePathParts(const std::string& itemPath) {
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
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

// The item's folder below destination, opened without following links, and its file name.
int OpenItemFolder(const std::string& destination, const std::string& itemPath, bool keepPaths, std::string& name,
                   std::string& reached, std::string& error) {
    std::vector<std::string> parts;
    if (keepPaths) {
        parts = SafePathParts(itemPath);
    } else {
        const size_t slash = itemPath.find_last_of("/\\");
        const std::string last = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
        if (!last.empty() && last != "." && last != "..") parts.push_back(last);
    }
    if (parts.empty()) return kSkipItem;
    std::error_code fsError;
    std::filesystem::create_directories(destination, fsError);
    TDescriptor dir;
    dir.fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
        error = ErrorText("Cannot open folder", destination, errno);
        return -1;
    }
    reached = destination;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        reached += (reached.empty() || reached.back() == '/' ? "" : "/") + parts[i];
        if (::mkdirat(dir.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            error = ErrorText("Cannot create folder", reached, errno);
            return -1;
        }
        const int next = ::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = ErrorText("Cannot create folder", reached, errno);
            return -1;
        }
        dir.Reset(next);
    }
    name = parts.back();
    const int fd = dir.fd;
    dir.fd = -1;
    return fd;
}

}  // namespace

std::unique_ptr<TOVPendingFile> TOVPendingFile::Create(const std::string& destination, const std::string& itemPath,
                                                      bool keepPaths, bool& skip, std::string& error) {
    skip = false;
    std::string name, reached;
    const int dirFd = OpenItemFolder(destination, itemPath, keepPaths, name, reached, error);
    if (dirFd == kSkipItem) {
        skip = true;
        return nullptr;
    }
    if (dirFd < 0) return nullptr;
    std::unique_ptr<TOVPendingFile> file(new TOVPendingFile);
    file->dirFd_ = dirFd;
    file->name_ = name;
    file->shownPath_ = reached + (reached.empty() || reached.back() == '/' ? "" : "/") + name;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && file->fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
        file->tempName_.assign(1, '.').append(name, 0, 200).append(".part-").append(suffix);
        file->fd_ = ::openat(dirFd, file->tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file->fd_ < 0 && errno != EEXIST) break;
    }
    if (file->fd_ < 0) {
        error = ErrorText("Cannot create file", file->shownPath_, errno);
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

int TOVPendingFile::TakeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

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

void TOVPendingFile::Discard() {
    if (done_) return;
    done_ = true;
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
}

int CreateFileBelow(const std::string& destination, const std::string& itemPath, bool keepPaths, std::string& error) {
    std::vector<std::string> parts;
    if (keepPaths) {
        parts = SafePathParts(itemPath);
    } else {
        const size_t slash = itemPath.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
        if (!name.empty() && name != "." && name != "..") parts.push_back(name);
    }
    if (parts.empty()) return kSkipItem;

    std::error_code fsError;
    std::filesystem::create_directories(destination, fsError);
    TDescriptor dir;
    dir.fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
        error = ErrorText("Cannot open folder", destination, errno);
        return -1;
    }
    std::string reached = destination;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        reached += (reached.empty() || reached.back() == '/' ? "" : "/") + parts[i];
        if (::mkdirat(dir.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            error = ErrorText("Cannot create folder", reached, errno);
            return -1;
        }
        const int next = ::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = ErrorText("Cannot create folder", reached, errno);
            return -1;
        }
        dir.Reset(next);
    }
    const std::string& name = parts.back();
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
