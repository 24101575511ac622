#pragma once
// quorvix-tool thumbnail: an archive's cover for file managers (the freedesktop thumbnailer).
#include <string>
#include <vector>

int RunThumbnailCommand(const std::vector<std::string>& args);
