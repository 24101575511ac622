/*
 * Holds the synopsis of each command as constants, and a table pairing each command's name with
 * its synopsis and description. UsageText walks that table in order to build the help text. A
 * command appears in the help only through an entry in kCommands; the --help and --version lines
 * are added by hand.
 */
#pragma once
// Each command's synopsis, with every option it takes, and what it does: the tool's usage text,
// each command's usage error and the manual page print the same words.
// Exit status: 0 done, 1 failed, 2 usage.
#include <string>

namespace usage {
constexpr const char* kPlugIn = "plugin";
constexpr const char* kList = "list ARCHIVE [--password P] [--charset NAME]";
constexpr const char* kExtract = "extract ARCHIVE DEST [--flat] [--overwrite] [--password P] [INDEX...]";
constexpr const char* kCat = "cat ARCHIVE INNER-PATH [--password P]";
constexpr const char* kInfo = "info FILE";
constexpr const char* kDecode = "decode FILE OUT.pam [--size WxH] [--frame N]";
constexpr const char* kThumbs = "thumbs ARCHIVE [--size N] [--threads N] [--out DIR] [--password P] [--no-cache]";
constexpr const char* kThumbnail = "thumbnail [-s SIZE] ARCHIVE OUT.png";
constexpr const char* kCache = "cache [--clear]";

// name is the command word, synopsis is the argument line shown after it, and what is the one-line
// description printed beneath it.
struct TToolCommand {
    const char* name;
    const char* synopsis;
    const char* what;
};

// The order of the entries is the order of the help text.
constexpr TToolCommand kCommands[] = {
    {"plugin", kPlugIn, "whether the archive plug-in loads, and which back end reads what"},
    {"list", kList,
     "one line per item (NAME: the code page of names stored without a UTF-8 flag); a damaged archive's listing "
     "stops where it breaks off, says why and exits 1"},
    {"extract", kExtract,
     "the items (all without INDEX), with their folders unless --flat; a file already in DEST is kept and "
     "named as skipped unless --overwrite"},
    {"cat", kCat, "an item's bytes on standard output"},
    {"info", kInfo, "kind, size in the file and pixel format of an image"},
    {"decode", kDecode, "loads an image (frame N of an animation) and writes it as PAM"},
    {"thumbs", kThumbs, "a thumbnail of every picture, and a summary (kept in the thumbnail cache unless --no-cache)"},
    {"thumbnail", kThumbnail,
     "the cover of a comic book or an archive of pictures (the picture named cover, else the first in natural "
     "order) as a PNG that fits SIZE (256 unless given), for file managers; never asks for a password, uses "
     "no cache, needs no display; exit 1 and no file when there is no picture to show"},
    {"cache", kCache, "the thumbnail cache's file, entries and size; --clear empties it"},
};

constexpr const char* kSynopsis = "quorvix-tool COMMAND [ARGS]";
// This is the same exit status line as kExitDone, kExitFailed and kExitUsage in tool_support.h;
// the two must stay in step.
constexpr const char* kExitStatus = "exit status: 0 done, 1 failed, 2 usage";

// Each command produces two lines: its synopsis indented by two spaces and its description
// indented by six. For example, the cat entry prints "  cat ARCHIVE INNER-PATH [--password P]"
// followed by "      an item's bytes on standard output".
inline std::string UsageText() {
    std::string text = std::string("usage: ") + kSynopsis + "\n";
    for (const TToolCommand& command : kCommands)
        text += std::string("  ") + command.synopsis + "\n      " + command.what + "\n";
    text += "  --help | -h\n      this text\n  --version\n      the version\n";
    // The exit status line comes last and ends with a newline, as every line before it does.
    return text + kExitStatus + "\n";
}
}  // namespace usage
