#pragma once
// Shared pieces of quorvix-tool's commands. Single-threaded command-line use.
#include <string>

#include "platform/error_kind.h"
#include <vector>

// Loads the archive plug-in the way the application does; false when it is missing.
bool LoadToolPlugIns();
// Reads a password from the terminal without echo; false when standard input is not a terminal.
bool AskPasswordOnTerminal(const std::string& fileName, std::string& password);
// Installs the password source the tool uses: the terminal when there is one, else none.
void InstallTerminalPasswordHandler();
// "--name value" option; removes both from args. Returns whether it was present.
bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value);
bool TakeFlag(std::vector<std::string>& args, const std::string& name);
// Prints "usage: quorvix-tool SYNOPSIS" and answers the usage exit status, 2.
int UsageError(const char* synopsis);
constexpr int kExitDone = 0, kExitFailed = 1, kExitUsage = 2;
// A name as one line of output: control characters and backslashes escaped (\n, \t, \\, \xNN), so that
// a name cannot forge lines or columns.
std::string PrintableName(const std::string& name);
