#pragma once
// Text and path helpers shared by every module. Pure functions, any thread.
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLowerCase(std::string_view text);
std::string AsciiUpperCase(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix);

// "/a/b/c.tar.gz" -> ".gz"; the text after the last dot of the last path element, with the dot.
std::string ExtractFileExt(std::string_view path);
// "/a/b/c.txt" -> "c.txt"
std::string ExtractFileName(std::string_view path);
// "/a/b/c.txt" -> "/a/b/"
std::string ExtractFilePath(std::string_view path);
// Adds a trailing "/" unless the text is empty or ends with one.
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

std::vector<std::string> SplitText(std::string_view text, char separator);

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ov
