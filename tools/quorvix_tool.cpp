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

namespace {

struct TCommand {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>&);
};

const TCommand kCommands[] = {
    {"plugin", "plugin                      whether the archive plug-in loads, and what it offers", RunPlugInCommand},
    {"list", "list ARCHIVE [--password P] [--charset NAME] one line per item (NAME: the code page of names without a UTF-8 flag)", RunListCommand},
    {"extract", "extract ARCHIVE DEST [--flat] [--password P] [INDEX...]", RunExtractCommand},
    {"cat", "cat ARCHIVE INNER-PATH      an item's bytes on standard output", RunCatCommand},
    {"info", "info FILE                   kind, size in the file and pixel format of an image", RunInfoCommand},
    {"decode", "decode FILE OUT.pam [--size WxH] [--frame N]  loads an image (frame N of an animation) and writes it as PAM", RunDecodeCommand},
    {"thumbs", "thumbs ARCHIVE [--size N] [--threads N] [--out DIR] [--password P]  a thumbnail of every picture, and a summary", RunThumbsCommand},
};

int Usage() {
    std::cerr << "usage: quorvix-tool COMMAND [ARGS]\n";
    for (const TCommand& command : kCommands) std::cerr << "  " << command.usage << "\n";
    return 2;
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
