#pragma once
// Opens a document or address with the desktop's default handler. GUI thread.
#include <string>

bool ShellOpen(const std::string& target);
