#pragma once
// File operations in the place of the shell's. Any thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error_kind.h"

// Copies source to target unless target exists (never replaced). True when the copy succeeded.
bool CopyFileNoOverwrite(const std::string& source, const std::string& target);
bool FileExists(const std::string& path);      // a file, not a folder
bool DirectoryExists(const std::string& path);
// Sets an existing file's last-access time to now (the disk cache's recently-used mark); errors
// are ignored.
void TouchFile(const std::string& path);
// The path without trailing "/" ("/" itself stays). Platform code sits below the core's path helpers.
std::string WithoutTrailingSlashes(std::string path);
// Anything of that name: a file, a folder, a link (not followed, so a dangling link counts).
bool PathExists(const std::string& path);

// folder/name when nothing has that name, else "name (2).ext", "name (3).ext", ...: the first free.
std::string FreeTargetPath(const std::string& folder, const std::string& name);
// Whether path is folder itself or lies below it. Exact comparison: file names are case-sensitive.
bool IsSameOrBelow(const std::string& path, const std::string& folder);
// A name that stays in its folder: not empty, not "." or "..", without "/" and NUL.
bool IsPlainFileName(const std::string& name);

// Called with the bytes copied so far; answering false stops the operation.
using TCopyProgress = std::function<bool(uint64_t bytesDone)>;
// The bytes of the regular files at or below path (symbolic links not followed).
uint64_t BytesBelow(const std::string& path);
// Copies a file, a symbolic link (as a link) or a folder with everything in it to target. Files
// are written under a temporary name and renamed into place when complete, so a failure never
// leaves a half file nor destroys the file it would have replaced. With replace an existing file
// is replaced and an existing folder receives the copy; without, an existing target fails.
[[nodiscard]] TOVError CopyPath(const std::string& source, const std::string& target, bool replace,
                               const TCopyProgress& progress);
// Renames within one file system; across file systems copies, and deletes the source only after
// the whole copy has completed.
[[nodiscard]] TOVError MovePath(const std::string& source, const std::string& target, bool replace,
                               const TCopyProgress& progress);
