// quorvix-tool: the command-line front end over the library.
#include <clocale>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/version.h"
#include "tools/archive_commands.h"
#include "tools/image_commands.h"
#include "tools/thumbnail_command.h"
#include "tools/thumbs_command.h"
#include "tools/tool_support.h"
#include "tools/tool_usage.h"

namespace {

// Pairs a command word with the function that runs on the arguments after it.
struct TRunner {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

constexpr TRunner kRunners[] = {
    {"plugin", RunPlugInCommand},   {"list", RunListCommand},     {"extract", RunExtractCommand},
    {"cat", RunCatCommand},         {"info", RunInfoCommand},     {"decode", RunDecodeCommand},
    {"thumbs", RunThumbsCommand},   {"thumbnail", RunThumbnailCommand}, {"cache", RunCacheCommand},
};
// Only the counts are compared, so a new command needs an entry both here and in the usage table.
static_assert(std::size(kRunners) == std::size(usage::kCommands), "every command in the usage text runs");

}  // namespace

int main(int argc, char** argv) {
    // Takes the locale from the environment instead of the default C locale.
    std::setlocale(LC_ALL, "");
    // With no command word, the usage goes to standard error with the usage exit status, whereas
    // --help prints it to standard output and succeeds.
    if (argc < 2) {
        std::cerr << usage::UsageText();
        return kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::cout << usage::UsageText();
        return kExitDone;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quorvix-tool " << kQuorvixVersion << "\n";
        return kExitDone;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The lookup is linear by exact name, and an unmatched word falls through to the usage error
    // below.
    for (const TRunner& runner : kRunners)
        if (std::strcmp(argv[1], runner.name) == 0) {
            // The file managers' thumbnailer never waits on a terminal.
            if (std::strcmp(runner.name, "thumbnail") != 0) InstallTerminalPasswordHandler();
            return runner.run(args);
        }
    std::cerr << usage::UsageText();
    return kExitUsage;
}
