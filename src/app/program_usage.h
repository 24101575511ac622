#pragma once
// What `quorvix --help` prints, as data: the manual page is made from the same words.
#include <string>

namespace programusage {

struct TOption {
    const char* name;  // with its argument, as typed
    const char* what;
};

constexpr const char* kSynopsis = "quorvix [--charset NAME] [ARCHIVE | ARCHIVE/FOLDER/ | FOLDER | PICTURE]";
constexpr const char* kSummary = "Shows what is inside archives and folders: thumbnails, a preview, full screen, extraction.";
constexpr TOption kOptions[] = {
    {"--charset NAME", "the code page of item names stored without a UTF-8 flag (e.g. CP932), for this run"},
    {"--help", "this text"},
    {"--version", "the version"},
};

inline std::string UsageText() {
    std::string text = std::string("usage: ") + kSynopsis + "\n  " + kSummary + "\n";
    for (const TOption& option : kOptions) {
        std::string name = option.name;
        name.resize(std::max<size_t>(name.size() + 2, 16), ' ');
        text += "  " + name + option.what + "\n";
    }
    return text;
}

}  // namespace programusage
