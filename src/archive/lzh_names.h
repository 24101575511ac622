#pragma once
// LZH headers may carry an item's name and folder as UTF-16 (extensions 0x44 and 0x45, written by
// LHA for Windows beside a legacy name in which every character outside the code page became
// "_"). The plug-in reads only the legacy name; this walks the headers for the UTF-16 ones.
#include <cstdint>
#include <string>
#include <vector>

class TOVStream;

struct TLzhUnicodeName {
    bool HasName = false;
    bool HasFolder = false;
    std::string Name;    // UTF-8
    std::string Folder;  // UTF-8, "/" separated, no trailing "/"
    bool HasLegacyName = false;  // whether the plug-in's path ends in a name (not only a folder)
};

// One record per header in archive order (the plug-in's item order); stops quietly at the end
// marker, at damaged data or after maxItems headers. The stream's position is not kept.
std::vector<TLzhUnicodeName> ReadLzhUnicodeNames(TOVStream& stream, size_t maxItems);
// The plug-in's path of an item with the UTF-16 parts put in place of the legacy ones.
std::string ApplyLzhUnicodeName(const std::string& pluginPath, const TLzhUnicodeName& unicode);
