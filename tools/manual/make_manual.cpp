// Writes the manual pages of quorvix and quorvix-tool (roff, man(7)) from the words their --help
// prints.   quorvix-manual quorvix|quorvix-tool OUT.1
#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "app/program_usage.h"
#include "app/version.h"
#include "tools/tool_usage.h"

namespace {

// Set as the date field of the .TH line of both pages.
constexpr const char* kDate = "December 2026";

// Text as roff: backslashes and hyphens escaped, no line that starts like a request.
std::string Roff(const std::string& text) {
    // Backslash becomes \e and hyphen becomes \- so that groff prints them literally. A leading
    // dot or apostrophe gets \& so the text is not read as a request, e.g. ".hidden" becomes
    // "\&.hidden".
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// "--charset NAME" as bold option and italic argument words.
std::string Synopsis(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // A word with no lowercase letter is an argument and goes italic, and any other word goes
        // bold, so "--charset NAME" gives \fB\-\-charset\fR \fINAME\fR. Punctuation-only words
        // such as "|" also count as arguments.
        bool argument = !word.empty();
        for (char c : word)
            if (std::islower(static_cast<unsigned char>(c))) argument = false;
        if (!out.empty()) out += ' ';
        out += argument ? "\\fI" + Roff(word) + "\\fR" : "\\fB" + Roff(word) + "\\fR";
        // Stepping one past the space also ends the loop after the last word, where end equals the
        // text size.
        start = end + 1;
    }
    return out;
}

std::string Header(const char* name, const char* what) {
    // The .TH fields are name, section 1, date, source and manual title. The NAME section then
    // reads "name \- what".
    return std::string(".TH ") + Roff(name) + " 1 \"" + kDate + "\" \"Quorvix " + kQuorvixVersion +
           "\" \"User Commands\"\n.SH NAME\n" + Roff(name) + " \\- " + what + "\n";
}

// The FILES section is appended to both pages.
const char* kFiles =
    ".SH FILES\n"
    ".TP\n"
    ".I $XDG_CACHE_HOME/quorvix/\n"
    "(else \\fI~/.cache/quorvix/\\fR) the thumbnail cache, the desktop's icons as drawn, and copies of archive "
    "items opened in other programs, which go when the window closes.\n";

std::string ProgramPage() {
    std::string page = Header("quorvix", "look at the pictures inside archives and folders without unpacking them");
    // Synopsis and option names are formatted as bold and italic words, while descriptions go only
    // through Roff.
    page += ".SH SYNOPSIS\n" + Synopsis(programusage::kSynopsis) + "\n";
    page += ".SH DESCRIPTION\n" + Roff(programusage::kSummary) +
            "\nArchives (zip, 7z, rar, tar and its compressed forms, cab, iso, chm, lzh, epub and comic books) are "
            "read in place: a folder tree, a grid of thumbnails, a fitted preview, full screen and slideshow, "
            "information on each entry, and extraction of what is chosen.\n"
            ".PP\nA path inside an archive opens at that folder: \\fIbook.cbz/chapter\\ 2/\\fR.\n";
    page += ".SH OPTIONS\n";
    for (const programusage::TOption& option : programusage::kOptions)
        page += ".TP\n" + Synopsis(option.name) + "\n" + Roff(option.what) + "\n";
    // This text is written here rather than taken from the usage text, unlike the tool page's exit
    // status.
    page += ".SH EXIT STATUS\n0 when the window closed, 2 for a usage error.\n";
    page += kFiles;
    page += ".SH SEE ALSO\n.BR quorvix\\-tool (1)\n";
    return page;
}

std::string ToolPage() {
    std::string page = Header("quorvix-tool", "list, extract and make thumbnails of archives from the command line");
    // A second synopsis line after .br gives the --help and --version forms, which the tool's main
    // handles before any command word.
    page += ".SH SYNOPSIS\n" + Synopsis(usage::kSynopsis) + "\n.br\n\\fBquorvix\\-tool\\fR \\fB\\-\\-help\\fR | "
            "\\fB\\-\\-version\\fR\n";
    page += ".SH DESCRIPTION\nThe archive and picture readers of \\fBquorvix\\fR(1) without a window. A password "
            "that an archive needs is asked on the terminal unless \\fB\\-\\-password\\fR gives it.\n";
    page += ".SH COMMANDS\n";
    for (const usage::TToolCommand& command : usage::kCommands)
        page += ".TP\n" + Synopsis(command.synopsis) + "\n" + Roff(command.what) + "\n";
    page += ".SH EXIT STATUS\n" + Roff(usage::kExitStatus) + "\n";
    page += ".SH THUMBNAILS IN FILE MANAGERS\nThe package installs "
            "\\fI/usr/share/thumbnailers/quorvix.thumbnailer\\fR, which makes file managers run \\fBquorvix\\-tool "
            "thumbnail\\fR for comic books and archives of pictures.\n";
    page += kFiles;
    page += ".SH SEE ALSO\n.BR quorvix (1)\n";
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly two arguments are needed, the first naming one of the two pages; anything else exits
    // with 2.
    if (argc != 3 || (std::strcmp(argv[1], "quorvix") != 0 && std::strcmp(argv[1], "quorvix-tool") != 0)) {
        std::cerr << "usage: quorvix-manual quorvix|quorvix-tool OUT.1\n";
        return 2;
    }
    // Binary mode keeps newlines as \n on every platform, and trunc replaces an older page.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << (std::strcmp(argv[1], "quorvix") == 0 ? ProgramPage() : ToolPage());
    // Closing first flushes the buffer, so the check below also catches a failed final write, not
    // only a failed open.
    out.close();
    if (!out) {
        std::cerr << "quorvix-manual: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
