// The program's informative options: answered on standard output without a window or a display.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the command (no display, no Qt platform) and gives its standard output and exit status.
std::pair<std::string, int> RunQuorvix(const std::string& arguments) {
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + QUORVIX_APP + " " +
                                arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    std::array<char, 4096> buffer{};
    while (size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(CommandLine, HelpAndVersionArePrintedWithoutAWindow) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const auto [output, status] = RunQuorvix(option);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output.rfind("usage: quorvix [--charset NAME]", 0), 0u) << output;
        EXPECT_NE(output.find("--version"), std::string::npos);
    }
    const auto [version, status] = RunQuorvix("--version");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(version.rfind("quorvix ", 0), 0u) << version;
}
