/*
 * Locale-free ASCII case helpers, '/'-only path splitting and printf-style formatting; each
 * function returns a new value and keeps no state.
 */
#include "core/string_utils.h"

#include <cstdio>

namespace ov {

// Only 'A' to 'Z' and 'a' to 'z' change, so UTF-8 byte sequences pass through untouched.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string AsciiLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

std::string AsciiUpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

std::string ExtractFileExt(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // Only '/' separates: "a.tar.gz" gives ".gz", "dir.d/file" gives nothing, and ".bashrc" gives
    // the whole name.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return std::string(path.substr(dot));
}

std::string ExtractFileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    const size_t slash = path.rfind('/');
    // The trailing '/' is kept, so "a/b.txt" gives "a/"; a bare name gives an empty path.
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets an empty tail still be emitted: "a,,b" gives "a", "", "b"; "a," gives "a", "";
    // "" gives one empty part.
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The sizing pass consumes a va_list, so it runs on a copy and the original is kept for the
    // second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        // One extra byte holds vsnprintf's terminator and is trimmed after; a length of 0 or a
        // negative error leaves the result empty.
        out.resize(size_t(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(size_t(length));
    }
    va_end(args);
    return out;
}

}  // namespace ov
