// Filling the thumbnail view from an archive: one pass over the catalogue's item table, in the
// archive's order, keeping the items of one folder (or all of them) that pass the type, extension
// and name tests.
#include <algorithm>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "core/string_utils.h"
#include "image/format_detection.h"
#include "shell/browsing.h"

namespace {

// MulDiv: a * b / c rounded to the nearest, halves away from zero.
int MulDiv(int64_t a, int64_t b, int64_t c) {
    // A zero divisor yields -1 rather than dividing.
    if (c == 0) return -1;
    const int64_t product = a * b;
    // Half of |c| is added or subtracted before the truncating division, so the result is rounded
    // to the nearest integer: MulDiv(2, 100, 3) is (200 + 1) / 3 = 67, and MulDiv(-1, 50, 3) is
    // (-50 - 1) / 3 = -17.
    const int64_t half = (c < 0 ? -c : c) / 2;
    return int(((product < 0) != (c < 0) ? product - half : product + half) / c);
}

// A name test parsed from one pattern string, compared without regard to ASCII case. "" or "*"
// matches everything; "\"x\"" matches exactly x; "*x*" and a bare "x" match paths that contain x;
// "x*" matches a prefix; "*x" matches a suffix. Quotes are tested before stars, so "\"a*\"" is an
// exact match on a*.
struct TNamePattern {
    enum TMode { None, Equal, Contains, Prefix, Suffix } mode = None;
    std::string text;

    // The empty case is handled first, so the calls to front() and back() below always have a
    // character to read.
    explicit TNamePattern(const std::string& pattern) {
        text = ov::AsciiUpperCase(pattern);
        if (text.empty() || text == "*") {
            mode = None;
        } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
            mode = Equal, text = text.substr(1, text.size() - 2);
        } else if (text.size() >= 2 && text.front() == '*' && text.back() == '*') {
            mode = Contains, text = text.substr(1, text.size() - 2);
        } else if (text.back() == '*') {
            mode = Prefix, text.pop_back();
        } else if (text.front() == '*') {
            mode = Suffix, text.erase(0, 1);
        } else {
            mode = Contains;
        }
    }

    // The whole string passed in is tested, and the caller passes the item's path inside the
    // archive, so an exact or prefix pattern must include the folder part.
    bool Matches(std::string_view path) const {
        if (mode == None) return true;
        const std::string upper = ov::AsciiUpperCase(path);
        switch (mode) {
        case Equal: return upper == text;
        case Prefix: return upper.compare(0, text.size(), text) == 0;
        // The size check comes first because compare() would throw if its position were past the
        // end of a shorter path.
        case Suffix: return upper.size() >= text.size() && upper.compare(upper.size() - text.size(), text.size(), text) == 0;
        default: return upper.find(text) != std::string::npos;
        }
    }
};

// Lowercases the text, splits it on commas and drops empty pieces: "JPG,,png" gives {"jpg",
// "png"}.
std::vector<std::string> LowerList(const std::string& commaText) {
    std::vector<std::string> items;
    for (const std::string& item : ov::SplitText(ov::AsciiLowerCase(commaText), ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The view's update lock is held for the whole fill, and finish() releases it on both the normal
// path and the exception path. Entries keep the archive's item order; the view is then marked as
// sorted by file name.
void TOVBrowsing::FillFromArchiveEx(const std::string& path, const std::string& innerFolder, bool includeAll,
                                     bool includeVideos, const std::string& inclusionText,
                                     const std::string& exclusionText, const std::string& patternText, int maxCount,
                                     bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                                     TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind,
                                     bool showFolders) {
    std::string archive, folder;
    // With no inner folder given, the folder is split out of the path; a path that is not inside
    // an archive lists nothing and leaves the view untouched.
    if (innerFolder.empty()) {
        if (!SplitArchivePath(path, false, archive, folder)) return;  // not an archive: nothing to list
    } else {
        archive = path;
        folder = innerFolder;
    }
    view_.LockUpdate();
    auto finish = [&] {
        view_.UnlockUpdate();
        view_.EntriesAdded();
    };
    try {
        // A leading slash is removed except when the folder is "/" itself, which later stands for
        // the archive's root.
        if (folder.size() > 1 && folder[0] == '/') folder.erase(0, 1);
        if (folder.empty()) showFolders = false;  // the flat listing
        view_.SetWork(ovmwFilling);
        // The abort flag is cleared so that an abort left over from earlier work does not end this
        // fill at once; take() checks the flag before each entry.
        MIO().SetAborting(false);
        const std::vector<std::string> exclusions = LowerList(exclusionText);
        const std::vector<std::string> inclusions = LowerList(inclusionText);
        const TNamePattern pattern(patternText);

        const std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(archive);
        view_.SetFilledCatalog(catalog);
        const int count = catalog->Count();
        // Progress is measured against the limit when there is one (maxCount -1 means no limit).
        // With count 500 and maxCount 200, total is 200, so item 100 reports 50.
        const int total = maxCount > -1 && maxCount < count ? maxCount : count;
        const bool progress = !loadOnDemand && view_.OnProgress;
        int added = 0;
        bool stop = false;

        auto take = [&](const std::string& fileName, bool isFolder, int64_t size, TDateTime created, TDateTime edited,
                        int64_t itemIndex) {
            // Once the limit is reached or an abort is requested, stop ends both loops; the item
            // that triggered it is not added.
            if ((maxCount > -1 && added >= maxCount) || MIO().Aborting()) {
                stop = true;
                return;
            }
            if (view_.OnImageAdd) {
                bool allow = true;
                // The owner can veto an entry. The index passed is the one the entry would
                // receive.
                view_.OnImageAdd(view_, view_.EntryCount(), fileName, isFolder, false, size, created, edited, allow);
                if (!allow) return;
            }
            const int index = view_.InsertFileEntry(view_.EntryCount(), fileName, loadOnDemand, topKind, infoKind, bottomKind,
                                              false, isFolder);
            view_.SetEntryFileSize(index, size);
            view_.SetEntryCreateDate(index, created);
            view_.SetEntryEditDate(index, edited);
            // UserValue holds the catalogue's item index, or -1 for folders made up here; only
            // real items get an archive item link.
            view_.SetEntryUserValue(index, itemIndex);
            if (itemIndex >= 0) view_.SetEntryArchiveItem(index, {catalog, int32_t(itemIndex)});
            ++added;
        };

        // Folders that exist only on deeper item paths get entries too, or their files could be
        // reached only in the flat listing. They have no item: UserValue -1.
        if (showFolders) {
            for (const TOVCatalogChild& child : catalog->Children(folder)) {
                // Children that have an item of their own (Index >= 0) are skipped here, because
                // the main loop adds them.
                if (child.Index >= 0 || stop) continue;
                const std::string inner = folder == "/" ? child.Name : ov::IncludeTrailingPathDelimiter(folder) + child.Name;
                take(ArchiveEntryPath(archive, inner), true, 0, 0, 0, -1);
            }
        }

        const std::string base = ov::IncludeTrailingPathDelimiter(archive);
        std::string fileName;
        // Only the current folder's items survive the tests below. Folders (and nested archives)
        // are kept only when folders are shown, and they are exempt from the type, extension and
        // name tests.
        for (int i = 0; i < count && !stop; ++i) {
            if (progress) view_.OnProgress(view_, MulDiv(i, 100, total));
            const std::string_view inner = catalog->ItemPath(i);
            if (inner.empty()) continue;  // the archive's root folder itself ("./" of a tar)
            if (!IsInArchiveFolder(std::string(inner), folder)) continue;
            // An archive inside the archive is a folder to enter, where folders are shown.
            const bool isFolder = catalog->ItemIsFolder(i) || (showFolders && catalog->ItemIsArchiveByName(i));
            if (isFolder) {
                if (!showFolders) continue;
            } else {
                // includeAll skips only the loadable-file test; the extension lists and the name
                // pattern still apply.
                if (!includeAll && !IsLoadableFile(std::string(inner), includeVideos)) continue;
                std::string ext = ov::AsciiLowerCase(ov::ExtractFileExt(inner));
                // The first character of the extension, its dot, is dropped, so "photo.JPG" is
                // compared as "jpg".
                if (!ext.empty()) ext.erase(0, 1);
                if (Contains(exclusions, ext)) continue;
                // An exclusion wins over an inclusion. An empty inclusion list lets every
                // extension through.
                if (!inclusions.empty() && !Contains(inclusions, ext)) continue;
                if (!pattern.Matches(inner)) continue;
            }
            // One buffer is reused across items instead of building a new string for each.
            fileName.assign(base).append(inner);
            // Most archives store no creation time: the modification time stands in, as it does
            // for files whose creation time is unknown.
            const TDateTime edited = catalog->ItemEditDate(i);
            const TDateTime created = catalog->ItemCreateDate(i);
            take(fileName, isFolder, catalog->ItemSize(i), created > 0 ? created : edited, edited, i);
        }
    } catch (...) {
        view_.SetWork(ovmwIdle);
        finish();
        throw;
    }
    finish();
    view_.SetSortState(ovsbFilename, 0);
    // Final progress and OnFinishWork are only sent when pictures are not loaded on demand,
    // matching the per-item progress condition.
    if (!loadOnDemand) {
        if (view_.OnProgress) view_.OnProgress(view_, 100);
        if (view_.OnFinishWork) view_.OnFinishWork(view_);
    }
    view_.SetWork(ovmwIdle);
}
