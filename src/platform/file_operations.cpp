#include "platform/file_operations.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

bool DirectoryExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

bool CopyFileNoOverwrite(const std::string& source, const std::string& target) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) return false;
    // skip_existing also guards the race where another process created the target meanwhile.
    const bool copied = fs::copy_file(source, target, fs::copy_options::skip_existing, error);
    return copied && !error;
}
