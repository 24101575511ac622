#pragma once
// quorvix-tool thumbs ARCHIVE [--size N] [--threads N] [--out DIR] [--password P] [--no-cache]:
// a thumbnail of every picture in the archive through the thumbnail engine, and a summary. With
// --out each thumbnail is written as a PNG below DIR under the entry's path (never outside DIR).
// The thumbnail cache the window uses answers first and keeps what is made, unless --no-cache.
// quorvix-tool cache [--clear]: that cache's file, entries and size; --clear empties it first.
#include <string>
#include <vector>

int RunThumbsCommand(const std::vector<std::string>& args);
int RunCacheCommand(const std::vector<std::string>& args);
