#pragma once
// Creating an extracted item's file below a destination folder so that nothing is written
// outside it: absolute paths, "." and ".." parts and "\" separators of hostile archives are
// removed, and no symbolic link is followed below the destination. Any thread.
#include <string>
#include <vector>

constexpr int kSkipItem = -2;

// The item path's parts that are safe to create (split at "/" and "\", without "", "." and "..").
std::vector<std::string> SafePathParts(const std::string& itemPath);
// Opens (creates or truncates) the item's file for writing. keepPaths creates the item's folders;
// otherwise only its last name part is used. Returns the descriptor, kSkipItem when nothing of the
// name is left, or -1 with error set.
int CreateFileBelow(const std::string& destination, const std::string& itemPath, bool keepPaths, std::string& error);
