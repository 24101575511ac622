// quorvix-tool: the command-line front end over the library.
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/archive_commands.h"
#include "tools/image_commands.h"
#include "tools/thumbs_command.h"
#include "tools/tool_support.h"
#include "tools/tool_usage.h"

namespace {

struct TCommand {
    const char* name;
    const char* synopsis;
    const char* what;
    int (*run)(const std::vector<std::string>&);
};

const TCommand kCommands[] = {
    {"plugin", usage::kPlugIn, "whether the archive plug-in loads, and which back end reads what", RunPlugInCommand},
    {"list", usage::kList, "one line per item (NAME: the code page of names stored without a UTF-8 flag)", RunListCommand},
    {"extract", usage::kExtract,
     "the items (all without INDEX), with their folders unless --flat; a file already in DEST is kept and "
     "named as skipped unless --overwrite",
     RunExtractCommand},
    {"cat", usage::kCat, "an item's bytes on standard output", RunCatCommand},
    {"info", usage::kInfo, "kind, size in the file and pixel format of an image", RunInfoCommand},
    {"decode", usage::kDecode, "loads an image (frame N of an animation) and writes it as PAM", RunDecodeCommand},
    {"thumbs", usage::kThumbs, "a thumbnail of every picture, and a summary (kept in the thumbnail cache unless --no-cache)",
     RunThumbsCommand},
    {"cache", usage::kCache, "the thumbnail cache's file, entries and size; --clear empties it", RunCacheCommand},
};

int Usage() {
    std::cerr << "usage: quorvix-tool COMMAND [ARGS]\n";
    for (const TCommand& command : kCommands)
        std::cerr << "  " << command.synopsis << "\n      " << command.what << "\n";
    std::cerr << "exit status: 0 done, 1 failed, 2 usage\n";
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 2) return Usage();
    const std::vector<std::string> args(argv + 2, argv + argc);
    InstallTerminalPasswordHandler();
    for (const TCommand& command : kCommands)
        if (std::strcmp(argv[1], command.name) == 0) return command.run(args);
    return Usage();
}
