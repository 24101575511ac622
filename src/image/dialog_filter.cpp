/*
 * Builds the pipe-separated filter string of the open and save dialogs from the registered file
 * kinds. TFilterBuilder takes records one at a time and skips repeats and kinds that cannot be
 * read or written. It collects "caption|patterns" entries, every pattern, and each entry's first
 * pattern. BuildDialogFilter feeds it records in a priority order chosen by the show mode, then
 * all other records, the video entries and the caller's extra filter. It then assembles the result
 * with a combined image entry and an all-files entry.
 */
#include "image/dialog_filter.h"

#include <algorithm>
#include <vector>

#include "core/global_settings.h"
#include "core/message_table.h"
#include "core/string_utils.h"
#include "image/builtin_file_formats.h"
#include "image/file_types.h"

namespace {

// How many patterns a record shows in its caption (the rest are only matched).
size_t ShownPatterns(TFileType type, size_t all) {
    // For example, JPEG's caption shows only "*.jpeg;*.jpg", while all five of its patterns still
    // match.
    switch (type) {
    case ftTIFF:
    case ftHEIF: return std::min<size_t>(3, all);
    case ftJPEG:
    case ftTGA:
    case ftLYR:
    case ftDICOM:
    case ftHDP: return std::min<size_t>(2, all);
    case ftBMP: return std::min<size_t>(1, all);
    case ftRAW: return std::min<size_t>(7, all);
    default: return all;
    }
}

// Joins at most count items with ";", so a count larger than the list joins all of them.
std::string Join(const std::vector<std::string>& items, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < items.size(); ++i) {
        if (i) text += ";";
        text += items[i];
    }
    return text;
}

struct TFilterBuilder {
    bool saving;
    std::vector<TFileType> added;
    std::string entries;
    std::vector<std::string> allPatterns, firstPatterns;
    std::string preferredEntry;
    TFileType preferred;

    void AddRecord(const TOVFileFormatInfo* info) {
        // The added list keeps each kind to one entry, however many priority lists name it.
        if (!info || std::find(added.begin(), added.end(), info->FileType) != added.end()) return;
        if (info->Extensions.empty()) return;
        // Saving needs any write procedure. Loading needs a reader other than
        // UnsupportedFormatReader.
        if (saving ? !info->WriteProc : !HasRealReader(*info)) return;  // nothing offered that cannot be shown
        if ((info->FileType == ftPDF && !PDFEngineAvailable()) || (info->FileType == ftWEBP && !WebPEngineAvailable()))
            return;
        if (saving && (info->FileType == ftOVV || info->FileType == ftALL) &&
            !GlobalSettings().AllowVectorFormatsSaving())
            return;
        added.push_back(info->FileType);
        std::vector<std::string> patterns;
        // Dialog-only extensions replace the normal ones only when loading.
        const std::string& extensions = saving || info->DialogExtensions.empty() ? info->Extensions : info->DialogExtensions;
        for (const std::string& ext : ov::SplitText(extensions, ';'))
            if (!ext.empty()) patterns.push_back("*." + ov::AsciiLowerCase(ext));
        AddEntry(info->Description, patterns, ShownPatterns(info->FileType, patterns.size()),
                 info->FileType == preferred);
    }

    void AddEntry(const std::string& description, const std::vector<std::string>& patterns, size_t shown,
                  bool isPreferred) {
        // For JPEG this gives "JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif". Every
        // entry is prefixed with "|", which BuildDialogFilter strips or keeps.
        const std::string entry = description + " (" + Join(patterns, shown) + ")|" + Join(patterns, patterns.size());
        entries += "|" + entry;
        if (isPreferred) preferredEntry = entry;
        allPatterns.insert(allPatterns.end(), patterns.begin(), patterns.end());
        if (!patterns.empty()) firstPatterns.push_back(patterns.front());
    }
};

}  // namespace

std::string BuildDialogFilter(bool saving, TOVShowFormats show, const std::string& extraFilter,
                              TFileType preferredType) {
    // The aggregate follows the field order, from saving first to preferred last.
    TFilterBuilder b{saving, {}, {}, {}, {}, {}, preferredType};
    TOVFileFormatList& list = GlobalSettings().FileFormats();

    if (show == ovsfLayerFormatsOnly || show == ovsfLayerFormatsPriority)
        for (TFileType t : {ftPDF, ftPSD, ftLYR, ftSVG}) b.AddRecord(list.FormatInfoOfType(t));
    // These types are added by number, in this fixed order, ahead of the rest. The full pass below
    // skips them as already added.
    if (show == ovsfImagesAndVideos || show == ovsfImagesOnly || show == ovsfAllOnly || show == ovsfLayerFormatsPriority)
        for (TFileType t : {3, 8, 5, 1, 2, 28, 20, 26, 24, 31, 18, 17, 13, 14, 33, 34, 35, 29, 9, 10, 6, 7})
            b.AddRecord(list.FormatInfoOfType(t));
    if (show != ovsfVideosOnly && show != ovsfLayerFormatsOnly)
        for (const auto& record : list.Items()) b.AddRecord(record.get());
    if (VideoDecodingAvailable() && (show == ovsfImagesAndVideos || show == ovsfVideosOnly || show == ovsfAllOnly ||
                                     show == ovsfMultiImagesAndVideos)) {
        // AVI is offered for saving too; the other videos are offered only for opening.
        b.AddEntry("AVI Video", {"*.avi"}, 1, false);
        if (!saving) {
            b.AddEntry("MPEG Video", {"*.mpeg", "*.mpg", "*.mp4", "*.mkv"}, 4, false);
            b.AddEntry("Windows Media Video", {"*.wmv"}, 1, false);
        }
    }

    if (!extraFilter.empty()) {
        b.entries += "|" + extraFilter;
        if (!b.preferredEntry.empty()) b.preferredEntry += "|" + extraFilter;
        const std::vector<std::string> parts = ov::SplitText(extraFilter, '|');
        // The extra filter uses the same caption|patterns pairs, so its odd-indexed parts are the
        // pattern lists that are merged into the combined entry.
        for (size_t i = 1; i < parts.size(); i += 2)
            for (const std::string& p : ov::SplitText(parts[i], ';'))
                if (!p.empty()) b.allPatterns.push_back(p);
    }

    // substr(1) drops the leading "|" of entries. When there is a preferred entry, only that entry
    // is offered.
    if (saving) return !b.preferredEntry.empty() ? b.preferredEntry : b.entries.substr(b.entries.empty() ? 0 : 1);

    std::string combined;
    const std::string all = Join(b.allPatterns, b.allPatterns.size());
    if (show == ovsfVideosOnly) {
        if (!all.empty()) combined = OVMsg(OVMsg_AllVideoFiles) + " (" + all + ")|" + all + "|";
    } else if (show != ovsfAllOnly) {
        // The caption shows the first pattern of up to five kinds, followed by "...", while the
        // filter matches every pattern collected.
        combined = OVMsg(OVMsg_AllImageFiles) + " (" + Join(b.firstPatterns, 5) + "...)|" + all + "|";
    }
    const std::string allFiles = OVMsg(OVMsg_AllFiles) + " (*.*)|*.*";
    // With a preferred kind, the dialog gets that entry first, then the combined and all-files
    // entries, and the other kinds are left out.
    if (!b.preferredEntry.empty()) return b.preferredEntry + "|" + combined + allFiles;
    // entries begins with "|", which joins it onto allFiles.
    return combined + allFiles + b.entries;
}
