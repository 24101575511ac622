#pragma once
// Opens a document or address with the desktop's default handler. GUI thread.
#include <string>

bool ShellOpen(const std::string& target);
// Asks the desktop's file manager (org.freedesktop.FileManager1 over D-Bus) to show the
// properties of a file or folder. False with the reason in error when none answers.
bool ShellShowProperties(const std::string& path, std::string& error);
