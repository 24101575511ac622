/*
 * Keeps the list of file kinds and finds a record by its type, extension or MIME type; the free
 * functions at the end forward to the list held by the global settings. Extension look-ups first
 * try the WICFileTypes string and then each record's Extensions in registration order, so among
 * duplicates the earliest record wins. FileTypeOfExt adds video kinds that have no record.
 */
#include "core/file_format_registry.h"

#include <algorithm>

#include "core/global_settings.h"
#include "core/string_utils.h"

using namespace ov;

namespace {

std::string StripOneDot(const std::string& extension) {
    return (!extension.empty() && extension[0] == '.') ? extension.substr(1) : extension;
}

}  // namespace

// Builds "*.EXT" from the extension with at most one leading dot dropped, then compares it with
// each upper-cased pattern. For example ".jpg" against "*.jpeg;*.Jpg" matches the second pattern;
// empty patterns are skipped.
bool ExtensionMatchesPatterns(const std::string& extension, const std::string& patterns) {
    std::string wanted("*.");
    wanted.append(AsciiUpperCase(StripOneDot(extension)));
    for (const std::string& pattern : SplitText(patterns, ';'))
        if (!pattern.empty() && AsciiUpperCase(pattern) == wanted) return true;
    return false;
}

void TOVFileFormatList::RegisterFileFormat(std::unique_ptr<TOVFileFormatInfo> info) {
    if (info) items_.push_back(std::move(info));
}

// Removes only the first record of that type.
void TOVFileFormatList::UnregisterFileFormat(TFileType fileType) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item->FileType == fileType; });
    if (it != items_.end()) items_.erase(it);
}

TOVFileFormatInfo* TOVFileFormatList::FormatInfoOfType(TFileType fileType) {
    for (auto& item : items_) {
        if (item->FileType != fileType) continue;
        // The ftOTHERWIC record's Extensions are rebuilt from WICFileTypes on every look-up by
        // dropping "*" and "." and upper-casing, so the ";" separators stay: "*.heic;*.avif;"
        // gives "HEIC;AVIF;".
        if (fileType == ftOTHERWIC) {
            std::string extensions;
            for (char c : GlobalSettings().WICFileTypes())
                if (c != '*' && c != '.') extensions += AsciiUpper(c);
            item->Extensions = extensions;
        }
        return item.get();
    }
    return nullptr;
}

TOVFileFormatInfo* TOVFileFormatList::FormatInfoOfExt(const std::string& extension) {
    const std::string bare = StripOneDot(AsciiLowerCase(extension));
    const std::string wicTypes = GlobalSettings().WICFileTypes();
    std::string wicPattern(".");
    wicPattern.append(AsciiUpperCase(bare)).append(";");
    // The search needs ".EXT;", so a listed extension must be followed by ";". With the settings'
    // default of "-", no extension matches.
    if (!bare.empty() && wicTypes.find(wicPattern) != std::string::npos) {
        if (TOVFileFormatInfo* wic = FormatInfoOfType(ftOTHERWIC)) return wic;
    }
    if (bare.empty()) return nullptr;
    for (auto& item : items_)
        for (const std::string& ext : SplitText(item->Extensions, ';'))
            if (SameTextAscii(ext, bare)) return item.get();
    return nullptr;
}

TOVFileFormatInfo* TOVFileFormatList::FormatInfoOfMimeType(const std::string& mimeType) {
    // Cuts everything from the first ";" and trims spaces and tabs at both ends, so " image/png ;
    // q=1" becomes "image/png". A type that is blank after this finds nothing.
    std::string bare = mimeType.substr(0, mimeType.find(';'));
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.pop_back();
    bare.erase(0, bare.find_first_not_of(" \t") == std::string::npos ? bare.size() : bare.find_first_not_of(" \t"));
    if (bare.empty()) return nullptr;
    for (auto& item : items_)
        for (const std::string& type : SplitText(item->MimeTypes, ';'))
            if (SameTextAscii(type, bare)) return item.get();
    return nullptr;
}

TFileType TOVFileFormatList::FileTypeOfExt(const std::string& extension) {
    if (TOVFileFormatInfo* info = FormatInfoOfExt(extension)) return info->FileType;
    // These video kinds are recognised even without a record; a record that lists one of these
    // extensions wins.
    if (ExtensionMatchesPatterns(extension, "*.MPEG;*.MPG;*.MP4;*.MKV")) return ftMPEG;
    if (ExtensionMatchesPatterns(extension, "*.WMV")) return ftWMV;
    return ftUnknown;
}

TFileType TOVFileFormatList::FileTypeOfName(const std::string& fileName) {
    return FileTypeOfExt(ExtractFileExt(fileName));
}

void RegisterFileFormat(std::unique_ptr<TOVFileFormatInfo> info) {
    GlobalSettings().FileFormats().RegisterFileFormat(std::move(info));
}
void UnregisterFileFormat(TFileType fileType) { GlobalSettings().FileFormats().UnregisterFileFormat(fileType); }
TOVFileFormatInfo* FormatInfoOfType(TFileType fileType) { return GlobalSettings().FileFormats().FormatInfoOfType(fileType); }
TOVFileFormatInfo* FormatInfoOfExt(const std::string& extension) {
    return GlobalSettings().FileFormats().FormatInfoOfExt(extension);
}
TOVFileFormatInfo* FormatInfoOfMimeType(const std::string& mimeType) {
    return GlobalSettings().FileFormats().FormatInfoOfMimeType(mimeType);
}
TFileType FileTypeOfExt(const std::string& extension) { return GlobalSettings().FileFormats().FileTypeOfExt(extension); }
TFileType FileTypeOfName(const std::string& fileName) { return GlobalSettings().FileFormats().FileTypeOfName(fileName); }
