#pragma once
// quorvix-tool's archive commands: plugin, list, extract, cat. Arguments after the command word;
// the result is the exit status.
#include <string>
#include <vector>

int RunPlugInCommand(const std::vector<std::string>& args);
int RunListCommand(const std::vector<std::string>& args);
int RunExtractCommand(const std::vector<std::string>& args);
int RunCatCommand(const std::vector<std::string>& args);
