/*
 * Loads the archive plug-in, reads passwords from the terminal and hooks that prompt into the
 * global password callback. It also removes options and flags from the argument list and escapes
 * names for one-line output. Commands remove their options with TakeOption and TakeFlag first, so
 * that whatever remains in args is positional.
 */
#include "tools/tool_support.h"

#include "archive/password_broker.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <termios.h>
#include <unistd.h>

#include "archive/seven_zip_library.h"
#include "core/global_settings.h"

bool LoadToolPlugIns() {
    InstallArchivePlugInLoader();
    // The loader must be installed before LoadPlugIns runs; the result is true only when the
    // ovpiArchive bit is set in what LoadPlugIns returns.
    return GlobalSettings().LoadPlugIns(std::string(), ovpiArchive) & ovpiArchive;
}

bool AskPasswordOnTerminal(const std::string& fileName, std::string& password) {
    if (!::isatty(STDIN_FILENO)) return false;
    std::cerr << "Password for " << fileName << ": " << std::flush;
    termios saved{};
    // If tcgetattr fails, the line is still read, but with echo left on, and nothing is restored
    // afterwards.
    const bool haveTerm = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::getline(std::cin, password);
    if (haveTerm) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
    // An empty line counts as no password.
    return !password.empty();
}

void InstallTerminalPasswordHandler() {
    GlobalSettings().OnPassword = [](void*, const std::string& fileName, int, std::string& password, bool& handled) {
        handled = true;  // never a window from the command line
        // A command asks again for an archive only when the password given did not fit.
        static std::set<std::string> asked;
        if (!asked.insert(fileName).second) std::cerr << "Wrong password.\n";
        // The result is ignored: handled stays true even when nothing was read, so the caller gets
        // an empty password rather than a window.
        AskPasswordOnTerminal(fileName, password);
    };
}

bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
    auto it = std::find(args.begin(), args.end(), name);
    // An option given as the last argument, with no value, is not taken and stays in args.
    if (it == args.end() || it + 1 == args.end()) return false;
    value = *(it + 1);
    // Only the first occurrence is removed; a repeated option stays in args for the caller to see.
    args.erase(it, it + 2);
    return true;
}

int UsageError(const char* synopsis) {
    std::cerr << "usage: quorvix-tool " << synopsis << "\n";
    return kExitUsage;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

std::string PrintableName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}
