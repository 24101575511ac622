#pragma once
// Helpers shared by the tests: temporary folders, files, and running fixture-making commands.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder below the temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Runs a shell command in a folder; returns its exit status. Output goes to outputPath when given.
int Run(const std::string& command, const std::string& folder = std::string());
// A command's exit status and what it wrote to standard output and standard error.
struct CommandResult {
    int status;
    std::string out;
};
// Runs a command with standard input from /dev/null (never a terminal).
CommandResult RunCapture(const std::string& command);

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& folder);
// Path of a checked-in fixture below tests/data.
std::string DataPath(const std::string& relative);

}  // namespace testsupport
