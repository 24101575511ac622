/*
 * Sorts the thumbnail view's entry records in place by one key. SortEntries first stamps each
 * record's SortSlot with its starting index. It then fills side tables (derived texts, numbers,
 * folder natural keys) by slot, so TComparer finds a record's values however far the record has
 * moved. TComparer ranks stock folders, drives, folders and files as groups before applying the
 * key, and several keys break ties by file name. Every exchange of two positions goes through one
 * swap that also calls onSwap, so parallel per-entry data stays aligned. A list already in order
 * is left untouched; a long list that is mostly in order, with an unsorted tail, is finished by
 * sorting the tail and merging; anything else gets a quicksort.
 */
#include "mview/mview_sort.h"

#include <QString>
#include <algorithm>

#include "core/string_utils.h"
#include "mview/mview_texts.h"

// Mixes the name's UTF-16 units into h by multiply and shift steps, with h starting from the
// length. It then folds in the leftover units and finishes with a shift-multiply-shift that
// spreads the bits. The same name gives the same value on every run, which keeps "Random"
// repeatable.
uint32_t NameHash(std::u16string_view c) {
    constexpr uint32_t m = 0x5BD1E995;
    const uint32_t n = uint32_t(c.size());
    uint32_t h = 0x9747B28C ^ n;
    size_t s = 0;
    for (; c.size() - s >= 4; s += 4) {
        uint32_t k = uint32_t(c[s]) + 65536u * uint32_t(c[s + 1]);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
    }
    const size_t r = c.size() - s;
    if (r == 3) h ^= uint32_t(c[s + 2]) << 16;
    if (r >= 2) h ^= uint32_t(c[s + 1]) << 8;
    if (r >= 1) {
        h ^= uint32_t(c[s]);
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint32_t NameHash(std::string_view utf8Name) {
    // Converting to UTF-16 first makes the result equal to the UTF-16 overload's for the same
    // text.
    const QString text = QString::fromUtf8(utf8Name.data(), qsizetype(utf8Name.size()));
    return NameHash(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

// Returns only -1, 0 or 1. Without case, bytes are compared as unsigned after lowering, and on a
// common prefix the shorter text comes first: "abc" vs "ABD" gives -1 at index 2, and "ab" vs
// "abc" gives -1.
int CompareSortTexts(std::string_view a, std::string_view b, bool caseSensitive) {
    if (caseSensitive) {
        const int result = a.compare(b);
        return result < 0 ? -1 : result > 0;
    }
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(ov::AsciiLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(ov::AsciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size();
}

namespace {

// Name of the entry listing the drives; among folders it sorts first under the name-like keys.
constexpr std::string_view kDrivesFolder = "OVF_DRIVES_FOLDER";

// Compares two records for SortEntries and returns -1, 0 or 1. The side tables are read by
// SortSlot, so they must have been filled for these same records before any call.
struct TComparer {
    TOVOvantaMViewSortBy key;
    bool caseSensitive;
    bool descending;
    // Folders' natural keys by SortSlot: folders are listed in the order the folder tree shows.
    std::vector<std::string> folderKeys;
    // Side tables by SortSlot: derived texts and numbers for keys that are not in the record.
    std::vector<std::string> texts;
    // Filled only for ImageSize (the area) and Random (the name hash); empty for the other keys.
    std::vector<int64_t> numbers;

    static bool IsFolder(const TOVImageInfo& e) { return e.Kind == kEntryFolder; }
    // A folder or stock folder whose name has at most three bytes counts as a drive.
    static bool IsDrive(const TOVImageInfo& e) {
        return (e.Kind == kEntryFolder || e.Kind == kEntryStockFolder) && e.FileName.size() < 4;
    }

    // Groups decide first: stock folders, then drives, then other folders, then files; only after
    // that does the key apply. The stock test comes before the drive test, so a short-named stock
    // folder ranks as stock.
    int Raw(const TOVImageInfo& a, const TOVImageInfo& b) const {
        const bool a3 = a.Kind == kEntryStockFolder, b3 = b.Kind == kEntryStockFolder;
        if (a3 != b3) return a3 ? -1 : 1;
        const bool aDrive = IsDrive(a), bDrive = IsDrive(b);
        if (aDrive != bDrive) return aDrive ? -1 : 1;
        const bool aFolder = IsFolder(a), bFolder = IsFolder(b);
        if (aFolder != bFolder) return aFolder ? -1 : 1;
        // True only when both records are in the same folder group; two files go straight to the
        // key.
        const bool folders = (aFolder && bFolder) || (a3 && b3) || (aDrive && bDrive);
        if (folders) {
            switch (key) {
            case ovsbFilename:
            case ovsbNaturalFilename:
            case ovsbImageSize:
            case ovsbFilenameWithoutPath:
            case ovsbFileExtension:
            case ovsbFileSize:
            case ovsbFileType:
            // Under these keys folders are ordered by name whatever the key. The drives folder
            // comes first, then the natural keys of the display names, then the display names as
            // text. Other keys (texts, dates) compare folders like files.
            case ovsbRandom: {
                if (a.FileName == kDrivesFolder) return b.FileName == kDrivesFolder ? 0 : -1;
                if (b.FileName == kDrivesFolder) return 1;
                // Drives have empty natural keys, so two drives tie here and are ordered by the
                // name comparison below.
                if (aFolder && bFolder && !folderKeys.empty()) {
                    const int order = folderKeys[a.SortSlot].compare(folderKeys[b.SortSlot]);
                    if (order != 0) return order < 0 ? -1 : 1;
                }
                // Names longer than three bytes are reduced to their display name; drive names are
                // compared whole.
                const std::string an = a.FileName.size() > 3 ? ShellDisplayName(a.FileName) : a.FileName;
                const std::string bn = b.FileName.size() > 3 ? ShellDisplayName(b.FileName) : b.FileName;
                return CompareSortTexts(an, bn, caseSensitive);
            }
            default: break;
            }
        }
        int result = 0;
        switch (key) {
        case ovsbFilename: result = CompareSortTexts(a.FileName, b.FileName, caseSensitive); break;
        // The natural keys are compared as plain bytes; the case flag plays no part.
        case ovsbNaturalFilename: result = texts[a.SortSlot].compare(texts[b.SortSlot]); break;
        case ovsbTopText:
        case ovsbBottomText:
        case ovsbInfoText:
        case ovsbFilenameWithoutPath:
            result = CompareSortTexts(texts[a.SortSlot], texts[b.SortSlot], caseSensitive);
            break;
        case ovsbFileExtension:
        // Extension and type ignore the case flag and always compare without case.
        case ovsbFileType: result = CompareSortTexts(texts[a.SortSlot], texts[b.SortSlot], false); break;
        case ovsbImageSize:
        case ovsbRandom: {
            if (key == ovsbRandom) {
                // The hashes' difference wraps in 32 bits. For example, 0xF0000000 minus
                // 0x10000000 gives 0xE0000000, which is negative as an int32, so the larger hash
                // sorts first. The order is therefore not transitive, and the quicksort's bounds
                // checks allow for this.
                result = int32_t(uint32_t(numbers[a.SortSlot]) - uint32_t(numbers[b.SortSlot]));
            } else {
                const int64_t d = numbers[a.SortSlot] - numbers[b.SortSlot];
                result = d < 0 ? -1 : d > 0;
            }
            break;
        }
        case ovsbFileSize: result = a.FileSize < b.FileSize ? -1 : a.FileSize > b.FileSize; break;
        case ovsbCreateDate: result = a.CreateDate < b.CreateDate ? -1 : a.CreateDate > b.CreateDate; break;
        case ovsbEditDate: result = a.EditDate < b.EditDate ? -1 : a.EditDate > b.EditDate; break;
        case ovsbDateTaken: {
            // An entry with no camera date (zero or less) is placed by its edit date.
            const TDateTime ad = a.DateTaken > 0 ? a.DateTaken : a.EditDate, bd = b.DateTaken > 0 ? b.DateTaken : b.EditDate;
            result = ad < bd ? -1 : ad > bd;
            break;
        }
        default: break;
        }
        // Ties under these keys fall back to the file name, so equal sizes or dates keep a fixed
        // order. The other keys leave a tie as 0.
        if (result == 0) {
            switch (key) {
            case ovsbImageSize:
            case ovsbFileExtension:
            case ovsbFileSize:
            case ovsbCreateDate:
            case ovsbEditDate:
            case ovsbDateTaken:
            case ovsbFileType:
            case ovsbNaturalFilename: result = CompareSortTexts(a.FileName, b.FileName, caseSensitive); break;
            default: break;
            }
        }
        return result < 0 ? -1 : result > 0;
    }

    int operator()(const TOVImageInfo& a, const TOVImageInfo& b) const {
        const int result = Raw(a, b);
        // The sign of the whole result flips, group order included, so descending puts files
        // before folders.
        return descending ? -result : result;
    }
};

// Below this many entries a full sort costs too little to matter.
constexpr size_t kMergeAtLeast = 2048;

// Merges the sorted runs [0, middle) and [middle, n) of records (ties: the first run first),
// moving the records by swaps only, so that whatever follows the swaps stays in step.
template <typename TLess, typename TSwap>
void MergeSortedRuns(const std::vector<std::unique_ptr<TOVImageInfo>>& records, size_t middle, TLess less, TSwap swap) {
    const size_t count = records.size();
    std::vector<uint32_t> order(count);  // the old position of the record that goes to each place
    size_t a = 0, b = middle, out = 0;
    while (a < middle && b < count) order[out++] = uint32_t(less(*records[b], *records[a]) ? b++ : a++);
    while (a < middle) order[out++] = uint32_t(a++);
    while (b < count) order[out++] = uint32_t(b++);
    // Each place in turn takes its record from where it is now.
    std::vector<uint32_t> where(count), who(count);  // old position -> current place, and back
    // where[i] is the current place of the record that started at i, and who[p] is the starting
    // position of the record now at p; both start as the identity.
    for (size_t i = 0; i < count; ++i) where[i] = who[i] = uint32_t(i);
    // Places before i are already final, so place i takes its record from a place j > i, and both
    // maps follow the displaced record; this makes at most count - 1 swaps. Example: runs [A, C |
    // B] give order {0, 2, 1}. At i = 1, places 1 and 2 are swapped, and place 2 then already
    // holds C.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t j = where[order[i]];
        if (j == i) continue;
        swap(int(i), int(j));
        std::swap(who[i], who[j]);
        where[who[i]] = uint32_t(i);
        where[who[j]] = j;
    }
}

}  // namespace

void SortEntries(std::vector<std::unique_ptr<TOVImageInfo>>& records, TOVOvantaMViewSortBy key, uint8_t flags,
                 const TOVSortSources& sources, const std::function<void(int, int)>& onSwap) {
    // Custom and None keep the view's own order; fewer than two records need no work.
    if (key == ovsbCustom || key == ovsbNone || records.size() < 2) return;
    TComparer cmp{key, (flags & kSortCaseSensitive) != 0, (flags & kSortDescending) != 0, {}, {}, {}};
    const size_t count = records.size();
    const bool needsTexts = key == ovsbTopText || key == ovsbBottomText || key == ovsbInfoText ||
                            key == ovsbFilenameWithoutPath || key == ovsbFileExtension || key == ovsbFileType ||
                            key == ovsbNaturalFilename;
    const bool needsNumbers = key == ovsbImageSize || key == ovsbRandom;
    if (needsTexts) cmp.texts.resize(count);
    // These keys order folders by name inside their group, so only they need the folders' natural
    // keys.
    const bool foldersByName = key == ovsbFilename || key == ovsbNaturalFilename || key == ovsbImageSize || key == ovsbFilenameWithoutPath ||
                               key == ovsbFileExtension || key == ovsbFileSize || key == ovsbFileType || key == ovsbRandom;
    if (foldersByName) cmp.folderKeys.resize(count);
    if (needsNumbers) cmp.numbers.resize(count);
    for (size_t i = 0; i < count; ++i) {
        TOVImageInfo& e = *records[i];
        // The slot is the starting index, and every side table below is indexed by it.
        e.SortSlot = uint32_t(i);
        // Drives get no natural key; their empty key makes them tie in the comparison.
        if (foldersByName && TComparer::IsFolder(e) && !TComparer::IsDrive(e))
            cmp.folderKeys[i] = NaturalSortKey(QString::fromStdString(ShellDisplayName(e.FileName))).toStdString();
        switch (key) {
        // A view-supplied text source takes priority over the text stored in the record.
        case ovsbTopText: cmp.texts[i] = sources.Text ? sources.Text(e, 0) : e.TopText; break;
        case ovsbBottomText: cmp.texts[i] = sources.Text ? sources.Text(e, 1) : e.BottomText; break;
        case ovsbInfoText: cmp.texts[i] = sources.Text ? sources.Text(e, 2) : e.InfoText; break;
        case ovsbFilenameWithoutPath: cmp.texts[i] = LastPathPart(e.FileName); break;
        case ovsbFileExtension: cmp.texts[i] = ov::ExtractFileExt(e.FileName); break;
        case ovsbFileType: cmp.texts[i] = ShellTypeName(e.FileName, true); break;
        case ovsbNaturalFilename: cmp.texts[i] = NaturalSortKey(QString::fromStdString(e.FileName)).toStdString(); break;
        case ovsbImageSize:
            // Width times height is computed in 64 bits, so large dimensions do not overflow.
            cmp.numbers[i] = sources.Area ? sources.Area(e) : int64_t(e.OriginalWidth) * e.OriginalHeight;
            break;
        case ovsbRandom: cmp.numbers[i] = NameHash(e.FileName); break;
        default: break;
        }
    }

    // Each swap of records reaches onSwap, which lets the caller keep its per-entry data in the
    // same order.
    auto swap = [&](int i, int j) {
        std::swap(records[size_t(i)], records[size_t(j)]);
        if (onSwap) onSwap(i, j);
    };
    auto at = [&](int i) -> const TOVImageInfo& { return *records[size_t(i)]; };
    // Hoare partitioning around a tracked pivot position. The bounds checks keep a comparison
    // that is not a strict order (the wrap-around "Random" one) inside the range.
    std::function<void(int, int)> sort = [&](int lo, int hi) {
        // Recurses into the left part and loops on the right part [i, hi] instead of making a
        // second call.
        do {
            // p follows the pivot record: when a swap moves it, p moves with it, so later
            // comparisons still use the same record rather than whatever took its place.
            int i = lo, j = hi, p = lo + (hi - lo) / 2;
            do {
                while (i < hi && cmp(at(i), at(p)) < 0) ++i;
                while (j > lo && cmp(at(j), at(p)) > 0) --j;
                if (i <= j) {
                    if (i == p)
                        p = j;
                    else if (j == p)
                        p = i;
                    // When i == j nothing is swapped, but both indices still step past it so the
                    // loop ends.
                    if (i != j) swap(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (lo < j) sort(lo, j);
            lo = i;
        } while (lo < hi);
    };
    // Archives mostly list their items in name order already: a list in order stays as it is
    // (the quicksort would leave it so too, after n log n comparisons).
    if (key != ovsbRandom) {
        // Random skips this check because its comparison is not transitive, so an in-order prefix
        // would not prove the list sorted. Example: 3000 records whose first 2500 are in order
        // give ordered = 2500.
        size_t ordered = 1;
        while (ordered < count && cmp(at(int(ordered - 1)), at(int(ordered))) <= 0) ++ordered;
        // Fully in order: no swaps are made and onSwap is never called.
        if (ordered == count) return;
        // A long list in order with entries appended (a folder listed batch by batch): the new
        // ones are sorted alone and merged in, linear in the list instead of n log n.
        if (count >= kMergeAtLeast && ordered >= count / 2) {
            sort(int(ordered), int(count) - 1);
            MergeSortedRuns(records, ordered, [&](const TOVImageInfo& a, const TOVImageInfo& b) { return cmp(a, b) < 0; },
                            swap);
            return;
        }
    }
    // Reached for Random, for short lists, and for lists whose ordered prefix is under half.
    sort(0, int(count) - 1);
}
