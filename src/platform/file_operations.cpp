/*
 * Wraps std::filesystem and POSIX calls for existence tests, name picking, copying and moving,
 * with copy and move failures reported as TOVError values rather than exceptions. CopyPath hands a
 * trimmed source and target to a TCopier, which walks the tree recursively by lstat type. Links
 * are recreated, folders are made and filled entry by entry, and files are streamed into a hidden
 * temporary name beside the target and then renamed into place. MovePath first tries a rename and
 * falls back to CopyPath, removing the source afterwards. One TCopier shares one byte counter and
 * one error slot across the whole walk, so progress is cumulative and the first failure stops
 * everything.
 */
#include "platform/file_operations.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>


namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path answer false rather than throw.
    return !path.empty() && fs::is_regular_file(path, error);
}

bool DirectoryExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

bool CopyFileNoOverwrite(const std::string& source, const std::string& target) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link at target still counts as taken.
    if (fs::exists(fs::symlink_status(target, error))) return false;
    // skip_existing also guards the race where another process created the target meanwhile.
    const bool copied = fs::copy_file(source, target, fs::copy_options::skip_existing, error);
    return copied && !error;
}

bool PathExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::exists(fs::symlink_status(path, error));
}

void TouchFile(const std::string& path) {
    // UTIME_NOW sets the access time, and UTIME_OMIT leaves the modification time as it was.
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

namespace {

// Always answers false, so callers can return it directly. EEXIST maps to InputOutput rather than
// to the kind ErrorKindOfErrno gives.
bool Fail(TOVError& error, const std::string& what, const std::string& path, int code) {
    std::string message = what;
    message.append(" \"").append(path).append("\": ").append(std::strerror(code));
    error = {code == EEXIST ? TOVErrorKind::InputOutput : ErrorKindOfErrno(code), std::move(message)};
    return false;
}

// rename(2) that refuses to replace anything unless asked to.
int RenameNoReplace(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str());
    // renameat2 is reached through syscall with the no-replace flag, so an existing target fails
    // with EEXIST instead of being replaced.
    return int(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */));
}

class TCopier {
public:
    // progress and error are held by reference and must outlive the copier.
    TCopier(bool replace, const TCopyProgress& progress, TOVError& error)
        : replace_(replace), progress_(progress), error_(error) {}

    // lstat, not stat: a link is copied as a link and never followed. Sockets, devices and pipes
    // fail as Unsupported.
    bool Copy(const std::string& source, const std::string& target) {
        struct stat info {};
        if (::lstat(source.c_str(), &info) != 0) return Fail(error_, "Cannot read", source, errno);
        if (S_ISLNK(info.st_mode)) return CopyLink(source, target);
        if (S_ISDIR(info.st_mode)) return CopyFolder(source, target, info.st_mode);
        if (S_ISREG(info.st_mode)) return CopyFile(source, target, info.st_mode);
        error_ = {TOVErrorKind::Unsupported, "Not a file or folder: \"" + source + "\""};
        return false;
    }

private:
    bool CopyLink(const std::string& source, const std::string& target) {
        std::error_code failed;
        const fs::path to = fs::read_symlink(source, failed);
        if (failed) return Fail(error_, "Cannot read", source, failed.value());
        if (PathExists(target)) {
            if (!replace_ || DirectoryExists(target)) return Fail(error_, "Cannot copy to", target, EEXIST);
            fs::remove(target, failed);
        }
        fs::create_symlink(to, target, failed);
        return failed ? Fail(error_, "Cannot create", target, failed.value()) : true;
    }

    bool CopyFolder(const std::string& source, const std::string& target, mode_t mode) {
        // The source's permission bits plus owner rwx, so the copy of a read-only folder can still
        // be filled.
        if (::mkdir(target.c_str(), (mode & 07777) | S_IRWXU) != 0) {
            // An existing folder receives the copy only when replacing is allowed.
            if (errno != EEXIST || !replace_ || !DirectoryExists(target)) return Fail(error_, "Cannot create", target, errno);
        }
        std::error_code failed;
        std::vector<std::string> names;
        for (fs::directory_iterator it(source, failed), end; !failed && it != end; it.increment(failed))
            names.push_back(it->path().filename().string());
        if (failed) return Fail(error_, "Cannot read", source, failed.value());
        for (const std::string& name : names)
            if (!Copy(source + "/" + name, target + "/" + name)) return false;
        return true;
    }

    bool CopyFile(const std::string& source, const std::string& target, mode_t mode) {
        if (!replace_ && PathExists(target)) return Fail(error_, "Cannot copy to", target, EEXIST);
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail(error_, "Cannot read", source, errno);
        // Shared by all copiers in the process; together with the process id it keeps concurrent
        // temporary names apart.
        static std::atomic<unsigned> counter{0};
        const fs::path to(target);
        // For target "dir/a.txt" the pending file is "dir/.a.txt.part-<pid>-<n>", in the same
        // folder so that the final rename stays within one file system.
        const std::string hidden = std::string(".").append(to.filename().string()).append(".part-");
        const std::string pending =
            (to.parent_path() / (hidden + std::to_string(::getpid()) + "-" + std::to_string(++counter))).string();
        // O_EXCL refuses a leftover of that name; 0600 keeps the partial data private until fchmod
        // applies the source's bits.
        const int out = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            const int code = errno;
            ::close(in);
            return Fail(error_, "Cannot write", target, code);
        }
        bool ok = Pump(in, out, source, target);
        if (ok && ::fchmod(out, mode & 07777) != 0) ok = Fail(error_, "Cannot write", target, errno);
        // close can report a delayed write error, so its result counts too.
        if (::close(out) != 0 && ok) ok = Fail(error_, "Cannot write", target, errno);
        ::close(in);
        if (ok && RenameNoReplace(pending, target, replace_) != 0) ok = Fail(error_, "Cannot write", target, errno);
        // On any failure the pending file is unlinked, so no partial copy remains and an existing
        // target is untouched.
        if (!ok) ::unlink(pending.c_str());
        return ok;
    }

    bool Pump(int in, int out, const std::string& source, const std::string& target) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Fail(error_, "Cannot read", source, errno);
            if (got == 0) return true;
            // write may take fewer bytes than given, so it loops until the whole chunk is written.
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(out, buffer.data() + written, size_t(got - written));
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return Fail(error_, "Cannot write", target, errno);
                written += put;
            }
            // done_ runs across all files of the walk: after a 2 MiB file and a 1 MiB file,
            // progress receives 3 MiB.
            done_ += uint64_t(got);
            if (progress_ && !progress_(done_)) {
                error_ = {TOVErrorKind::Cancelled, "Cancelled"};
                return false;
            }
        }
    }

    bool replace_;
    const TCopyProgress& progress_;
    TOVError& error_;
    uint64_t done_ = 0;
};

}  // namespace

std::string FreeTargetPath(const std::string& folder, const std::string& name) {
    const std::string base = WithoutTrailingSlashes(folder) == "/" ? "/" : WithoutTrailingSlashes(folder) + "/";
    std::string target = base + name;
    // The extension of a file name, not of a leading-dot name like ".profile".
    const size_t dot = name.rfind('.');
    // dot > 0 leaves ".profile" without an extension, so its next name is ".profile (2)".
    // "a.tar.gz" splits at the last dot into "a.tar (2).gz".
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name, ext = hasExt ? name.substr(dot) : std::string();
    for (int n = 2; PathExists(target); ++n) target = base + stem + " (" + std::to_string(n) + ")" + ext;
    return target;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    const std::string p = WithoutTrailingSlashes(path), f = WithoutTrailingSlashes(folder);
    if (p == f) return true;
    if (f == "/") return !p.empty() && p[0] == '/';
    // The "/" check after the prefix keeps "/a/bc" from counting as below "/a/b".
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

uint64_t BytesBelow(const std::string& path) {
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(path, failed);
    if (failed) return 0;
    if (fs::is_regular_file(status)) return fs::file_size(path, failed);
    if (!fs::is_directory(status)) return 0;
    uint64_t total = 0;
    // An error ends the walk and the total so far is answered. Links inside are skipped, and
    // linked folders are not entered.
    for (fs::recursive_directory_iterator it(path, failed), end; !failed && it != end; it.increment(failed))
        if (it->is_regular_file(failed) && !it->is_symlink(failed)) total += it->file_size(failed);
    return total;
}

TOVError CopyPath(const std::string& source, const std::string& target, bool replace, const TCopyProgress& progress) {
    // A folder into itself would copy its own copy again, level after level.
    if (IsSameOrBelow(target, source)) return {TOVErrorKind::InputOutput, "Cannot copy \"" + source + "\" into itself"};
    TOVError error;
    // A false answer with no error set still becomes an InputOutput error, so the caller sees a
    // failure.
    if (!TCopier(replace, progress, error).Copy(WithoutTrailingSlashes(source), WithoutTrailingSlashes(target)) &&
        !error.Failed())
        error = {TOVErrorKind::InputOutput, "Cannot copy \"" + source + "\""};
    return error;
}

TOVError MovePath(const std::string& source, const std::string& target, bool replace, const TCopyProgress& progress) {
    if (IsSameOrBelow(target, source)) return {TOVErrorKind::InputOutput, "Cannot move \"" + source + "\" into itself"};
    if (RenameNoReplace(source, target, replace) == 0) return {};
    const int code = errno;
    TOVError error;
    // Another file system (or a folder onto a folder that is not empty): copy, then delete the
    // source only once everything arrived.
    if (code != EXDEV && !(replace && (code == ENOTEMPTY || code == EEXIST || code == EISDIR))) {
        Fail(error, "Cannot move", source, code);
        return error;
    }
    error = CopyPath(source, target, replace, progress);
    if (error.Failed()) return error;
    std::error_code failed;
    // Reached only after the copy reported no error, so a failed copy keeps the source intact.
    fs::remove_all(source, failed);
    if (failed) Fail(error, "Copied but cannot delete", source, failed.value());
    return error;
}
