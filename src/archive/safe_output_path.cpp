#include "archive/safe_output_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
