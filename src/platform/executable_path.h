#pragma once
// The folder of the running executable, with a trailing "/". Tests point it elsewhere so that
// nothing is written beside the real executable. Set once before use; read from any thread.
#include <string>

std::string ExecutableFolder();
// Empty text restores the real folder.
void SetExecutableFolderOverride(const std::string& folder);
