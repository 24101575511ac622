/*
 * Helpers for tests that work on real files. TempDir makes a unique folder and removes it, with
 * everything inside, when destroyed. The file helpers write and read whole files as bytes. Run and
 * RunCapture call the shell and turn its wait status into an exit code, with -1 for a command that
 * did not exit normally.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvix-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the buffer holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Make read-only folders removable first.
    for (auto it = fs::recursive_directory_iterator(path_, error); it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

int Run(const std::string& command, const std::string& folder) {
    const std::string full = (folder.empty() ? std::string() : "cd '" + folder + "' && ") + "(" + command + ") >/dev/null 2>&1";  // the whole command, not its last part
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CommandResult RunCapture(const std::string& command) {
    const std::string full = command + " </dev/null 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return {-1, {}};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); it.increment(error))
        if (!it->is_directory(error)) files.push_back(fs::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string DataPath(const std::string& relative) { return std::string(QUORVIX_TEST_DATA_DIR) + "/" + relative; }

}  // namespace testsupport
