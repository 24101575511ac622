#pragma once
// File operations in the place of the shell's. Any thread.
#include <string>

// Copies source to target unless target exists (never replaced). True when the copy succeeded.
bool CopyFileNoOverwrite(const std::string& source, const std::string& target);
bool FileExists(const std::string& path);      // a file, not a folder
bool DirectoryExists(const std::string& path);
