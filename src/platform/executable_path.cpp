/*
 * Returns the executable's folder ending in "/", taken from the override when one is set, or else
 * from the /proc/self/exe link.
 */
#include "platform/executable_path.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace {
std::mutex g_lock;
std::string g_override;
}  // namespace

std::string ExecutableFolder() {
    {
        std::lock_guard lock(g_lock);
        if (!g_override.empty()) return g_override.back() == '/' ? g_override : g_override + "/";
    }
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "./";
    std::string path(buffer.data(), size_t(n));
    // For "/usr/bin/tool", rfind finds the last "/", giving "/usr/bin/".
    return path.substr(0, path.rfind('/') + 1);
}

void SetExecutableFolderOverride(const std::string& folder) {
    std::lock_guard lock(g_lock);
    g_override = folder;
}
