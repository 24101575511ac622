#pragma once
// Sorting of the thumbnail view's entries: the keys, the comparison with its folder and tie
// rules, the name hash of the "Random" order, and the quicksort. Pure; GUI thread (the entries
// it sorts are the view's).
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/natural_order.h"
#include "mview/image_info.h"

enum TOVOvantaMViewSortBy : uint8_t {
    ovsbFilename,
    ovsbTopText,
    ovsbBottomText,
    ovsbInfoText,
    ovsbImageSize,
    ovsbFilenameWithoutPath,
    ovsbFileExtension,
    ovsbFileSize,
    ovsbCreateDate,
    ovsbEditDate,
    ovsbFileType,
    ovsbRandom,
    ovsbCustom,
    ovsbNone,
    // Added after the original keys so that their numbers stay: digit runs compared as numbers,
    // letters without case ("img2" before "IMG3" before "img10").
    ovsbNaturalFilename,
    // The camera's date (EXIF DateTimeOriginal) where a picture's was read, else the entry's date.
    ovsbDateTaken,
};

// Sort flags.
enum : uint8_t { kSortDescending = 1, kSortCaseSensitive = 2 };

// The deterministic hash of the "Random" order, over the name as UTF-16 code units.
uint32_t NameHash(std::u16string_view name);
uint32_t NameHash(std::string_view utf8Name);
// Ordinal byte order (upper case before lower case) or ASCII case ignored.
int CompareSortTexts(std::string_view a, std::string_view b, bool caseSensitive);

// What the comparison needs from the view for keys that are not stored in the record.
struct TOVSortSources {
    // The resolved text of a position (0 top, 1 bottom, 2 info).
    std::function<std::string(const TOVImageInfo& entry, int position)> Text;
    // Original width x height (the parameters are read first when unknown).
    std::function<int64_t(const TOVImageInfo& entry)> Area;
};

// Sorts records in place by key and flags. onSwap(a, b) follows each swap of positions a and b
// (the per-entry parameters). ovsbCustom and ovsbNone change nothing.
void SortEntries(std::vector<std::unique_ptr<TOVImageInfo>>& records, TOVOvantaMViewSortBy key, uint8_t flags,
                 const TOVSortSources& sources, const std::function<void(int, int)>& onSwap = {});
