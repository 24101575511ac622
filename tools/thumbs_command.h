#pragma once
// quorvix-tool thumbs ARCHIVE [--size N] [--threads N] [--out DIR] [--password P]: a thumbnail
// of every picture in the archive through the thumbnail engine, and a summary. With --out each
// thumbnail is written as a PNG below DIR under the entry's path (never outside DIR).
#include <string>
#include <vector>

int RunThumbsCommand(const std::vector<std::string>& args);
