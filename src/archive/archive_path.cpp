/*
 * Splits paths that lead into archives and answers related name questions. An archive is found
 * first among files noted by content, else at the first listed extension that occurs followed by
 * "/". TakeNestedArchives then extends the split through parts named like archives, to
 * kMaxArchiveDepth, skipping folders noted as only named like archives. The two notes are
 * process-wide sets, each behind its own mutex, that only grow. Helpers for single names, folder
 * membership and wildcard lists follow.
 */
#include "archive/archive_path.h"

#include <array>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/string_utils.h"
#include "platform/file_operations.h"

using namespace ov;

// The search order: SplitArchivePath tries each extension in turn and splits at the first one
// found anywhere in the path. The count must match the header's declaration.
const char* const kArchivePathExtensions[24] = {".zip",  ".zipx", ".epub", ".7z",     ".bzip2", ".bz2",     ".gzip", ".cab",
                                                ".rar",  ".tar",  ".iso",  ".chm",    ".lzh",   ".cbz",     ".cbr",  ".cb7",
                                                ".cbt",  ".tar.gz", ".tgz", ".tar.bz2", ".tbz2", ".tbz",   ".tar.xz", ".txz"};

namespace {

// Archive paths without a trailing "/", searched in the order they were noted.
struct TByContent {
    std::mutex lock;
    std::vector<std::string> files;
};

// A function-local static, built on first use; C++ makes that initialisation thread-safe.
TByContent& ByContent() {
    static TByContent known;
    return known;
}

// The archive of those known by content that path leads into.
bool SplitAtKnownArchive(const std::string& path, std::string& archive, std::string& inner) {
    TByContent& known = ByContent();
    std::lock_guard lock(known.lock);
    for (const std::string& file : known.files) {
        // A match needs the noted path as a prefix followed by "/" or the end, so "/x/photos"
        // never matches "/x/photos2/a.jpg". inner then begins with "/" or is empty.
        if (path.compare(0, file.size(), file) != 0 || (path.size() > file.size() && path[file.size()] != '/')) continue;
        archive = file;
        inner = path.substr(file.size());
        return true;
    }
    return false;
}

// Folders inside archives whose names have an archive extension ("photos.zip/" stored as a
// folder): paths through them are not split at them.
struct TFoldersNamedLikeArchives {
    std::mutex lock;
    std::unordered_set<std::string> paths;
};

TFoldersNamedLikeArchives& FoldersNamedLikeArchives() {
    static TFoldersNamedLikeArchives known;
    return known;
}

bool IsFolderNamedLikeArchive(const std::string& path) {
    TFoldersNamedLikeArchives& known = FoldersNamedLikeArchives();
    std::lock_guard lock(known.lock);
    return known.paths.count(path) != 0;
}

// Archives inside the archive: each part of inner after the archive's whose name has an archive
// extension is an archive of its own, to a depth of kMaxArchiveDepth; archive takes them in and
// inner keeps what follows the deepest.
void TakeNestedArchives(std::string& archive, std::string& inner) {
    // The outer archive counts as depth 1, so at most kMaxArchiveDepth (8) archives end up in
    // archive.
    int depth = 1;
    size_t start = 0;  // where the part after the archive found so far begins in inner
    while (depth < kMaxArchiveDepth && start < inner.size()) {
        // Skips the "/" that inner begins with.
        const size_t from = inner[start] == '/' ? start + 1 : start;
        size_t end = from;
        size_t taken = std::string::npos;
        while (end < inner.size()) {
            const size_t slash = inner.find('/', end);
            const size_t partEnd = slash == std::string::npos ? inner.size() : slash;
            // A part must be non-empty (so "//" is skipped), named like an archive, and not a
            // noted folder. Example: archive "/x/a.zip", inner "/b.7z/c.jpg": the part "b.7z" ends
            // at 5, so archive becomes "/x/a.zip/b.7z" and inner becomes "/c.jpg".
            if (partEnd > end && NameHasArchiveExtension(std::string_view(inner).substr(end, partEnd - end)) &&
                !IsFolderNamedLikeArchive(archive + inner.substr(0, partEnd))) {
                taken = partEnd;
                break;
            }
            if (slash == std::string::npos) break;
            end = slash + 1;
        }
        // No further part is named like an archive: the split is final.
        if (taken == std::string::npos) return;
        archive += inner.substr(0, taken);
        inner.erase(0, taken);
        start = 0;
        ++depth;
    }
}

}  // namespace

void NoteFolderNamedLikeArchive(const std::string& path) {
    TFoldersNamedLikeArchives& known = FoldersNamedLikeArchives();
    std::lock_guard lock(known.lock);
    // Stored without a trailing "/", to match the archive + inner prefixes that TakeNestedArchives
    // looks up.
    known.paths.insert(ExcludeTrailingPathDelimiter(path));
}

void NoteArchiveByContent(const std::string& fileName) {
    std::string archive, inner;
    // A name that splits already (by extension or by an earlier note) is not added again, and
    // neither is an empty name.
    if (fileName.empty() || SplitArchivePath(fileName, false, archive, inner)) return;  // known already
    TByContent& known = ByContent();
    std::lock_guard lock(known.lock);
    known.files.push_back(ExcludeTrailingPathDelimiter(fileName));
}

bool SplitArchivePath(const std::string& path, bool checkFile, std::string& archive, std::string& inner) {
    archive.clear();
    inner.clear();
    // Archives noted by content come before the extension search. With checkFile, a noted archive
    // that no longer exists fails outright.
    if (SplitAtKnownArchive(path, archive, inner)) {
        if (!checkFile || FileExists(archive)) {
            TakeNestedArchives(archive, inner);
            return true;
        }
        archive.clear();
        inner.clear();
        return false;
    }
    // Lower-casing ASCII only keeps every character at its position.
    const std::string probe = AsciiLowerCase(IncludeTrailingPathDelimiter(path));
    for (const char* extension : kArchivePathExtensions) {
        std::string needle = std::string(extension) + "/";
        size_t at = probe.find(needle);
        if (at == std::string::npos) {
            // The first part of a byte-split set stands for the whole archive.
            needle = std::string(extension) + ".001/";
            at = probe.find(needle);
        }
        if (at == std::string::npos) continue;
        // Example: path "/x/A.ZIP/b.jpg", probe "/x/a.zip/b.jpg/", needle ".zip/" at 4, so end = 4
        // + 5 - 1 = 8. archive is "/x/A.ZIP" in its own case, and inner is "/b.jpg". With ".001/",
        // the ".001" stays in archive.
        const size_t end = at + needle.size() - 1;  // just past the extension
        std::string foundArchive = path.substr(0, end);
        // A path that is the archive itself leaves inner empty.
        std::string foundInner = end < path.size() ? path.substr(end) : std::string();
        // Only the outermost archive is checked. Both outputs are still empty from the clearing at
        // the top.
        if (checkFile && !FileExists(foundArchive)) return false;
        archive = std::move(foundArchive);
        inner = std::move(foundInner);
        TakeNestedArchives(archive, inner);
        return true;
    }
    return false;
}

std::string ArchiveFileOfPath(const std::string& path) {
    std::string archive, inner;
    return SplitArchivePath(path, false, archive, inner) ? archive : path;
}

bool IsArchivePath(const std::string& path, bool mustBeInside) {
    std::string archive, inner;
    if (!SplitArchivePath(path, false, archive, inner)) return false;
    return !mustBeInside || !inner.empty();
}

bool NameHasArchiveExtension(std::string_view name) {
    auto endsWith = [](std::string_view text, std::string_view suffix) {
        if (text.size() < suffix.size()) return false;
        for (size_t i = 0; i < suffix.size(); ++i) {
            const char c = text[text.size() - suffix.size() + i];
            if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != suffix[i]) return false;
        }
        return true;
    };
    // "a.7z.001" is then tested as "a.7z".
    if (endsWith(name, ".001")) name.remove_suffix(4);
    // Most names (pictures) end with a letter no archive extension ends with: they are told at once.
    static const std::array<bool, 256> lastLetters = [] {
        std::array<bool, 256> letters{};
        for (const char* extension : kArchivePathExtensions) {
            const unsigned char last = static_cast<unsigned char>(std::string_view(extension).back());
            letters[last] = true;
            if (last >= 'a' && last <= 'z') letters[last - 'a' + 'A'] = true;
        }
        return letters;
    }();
    if (name.empty() || !lastLetters[static_cast<unsigned char>(name.back())]) return false;
    // endsWith lowers only the name's letters, so "A.TAR.GZ" matches ".tar.gz".
    for (const char* extension : kArchivePathExtensions)
        if (endsWith(name, extension)) return true;
    return false;
}

bool IsInArchiveFolder(const std::string& itemPath, const std::string& folder) {
    if (folder.empty()) return true;
    if (folder == "/") return itemPath.find('/') == std::string::npos;
    const std::string prefix = IncludeTrailingPathDelimiter(folder);
    if (itemPath.compare(0, prefix.size(), prefix) != 0) return false;
    // Only direct children: nothing after the prefix may contain "/". For folder "sub",
    // "sub/a.jpg" belongs and "sub/d/a.jpg" does not.
    return itemPath.find('/', prefix.size()) == std::string::npos;
}

std::string ArchiveEntryPath(const std::string& archivePath, const std::string& itemPath) {
    return IncludeTrailingPathDelimiter(archivePath) + itemPath;
}

bool MatchesWildcardList(const std::string& fileName, const std::string& wildcards) {
    const std::string list = AsciiLowerCase(wildcards);
    if (list == "*.*" || list == "*.*;") return true;
    const std::string name = AsciiLowerCase(ExtractFileName(fileName));
    for (const std::string& pattern : SplitText(list, ';')) {
        // Entries not of the form "*.X" with at least one character after the dot are ignored.
        if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
        const std::string suffix = pattern.substr(1);  // with its dot
        // The name must be longer than the suffix, so ".zip" alone does not match "*.zip".
        // "*.tar.gz" matches "a.tar.gz" with both dots.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}
