#pragma once
// Paths that lead into archives: "/home/u/photos.zip/sub/a.jpg" is the item "sub/a.jpg" of the
// archive "/home/u/photos.zip"; the archive's root folder is "/home/u/photos.zip/". Archives are
// known by their extensions, and by name once they were opened by content (NoteArchiveByContent).
// Any thread.
#include <string>
#include <string_view>

// The archive extensions in the order in which they are recognised: the plug-in's kinds, then the
// comic-book names (zip, rar, 7z and tar under other names) and the compressed tars.
extern const char* const kArchivePathExtensions[24];
// The same extensions as one wildcard list.
constexpr const char* kArchiveWildcardList =
    "*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH;"
    "*.CBZ;*.CBR;*.CB7;*.CBT;*.TAR.GZ;*.TGZ;*.TAR.BZ2;*.TBZ2;*.TBZ;*.TAR.XZ;*.TXZ";

// How deep archives inside archives are followed: "a.zip/b.7z/c.cbz" is three.
constexpr int kMaxArchiveDepth = 8;

// Whether path leads into an archive. On success archive is the archive's path and inner the
// rest, beginning with the "/" after the extension ("/x/y.jpg", "/", or empty). An archive inside
// the archive (a part of the rest named as one) is taken in: "/x/a.zip/b.7z/c.jpg" is the item
// "c.jpg" of the archive "/x/a.zip/b.7z". With checkFile the outermost archive must also be an
// existing file. Both outputs are empty on failure.
bool SplitArchivePath(const std::string& path, bool checkFile, std::string& archive, std::string& inner);
// An archive file whose name has no archive extension ("photos", a zip): paths into it split at
// its name from now on, for the rest of the process.
void NoteArchiveByContent(const std::string& fileName);
// A folder inside an archive whose name has an archive extension ("ARCHIVE/photos.zip", stored
// as a folder or known from deeper paths): paths through it are not split at it, for the rest of
// the process. The catalogue notes its folders so when it reads its table.
void NoteFolderNamedLikeArchive(const std::string& path);
// The archive part of a path that leads into one, else the path unchanged.
std::string ArchiveFileOfPath(const std::string& path);
bool IsArchivePath(const std::string& path, bool mustBeInside);
// Whether a bare name (no folder) ends with an archive's extension, or is the first part of a
// byte-split set of one: what IsArchivePath answers for it, without making a string.
bool NameHasArchiveExtension(std::string_view name);

// Whether an item's stored path is a direct child of an inner folder: "/" is the root, an empty
// folder means the flat listing (every item belongs). Letter case counts.
bool IsInArchiveFolder(const std::string& itemPath, const std::string& folder);
// archive + "/" (when missing) + the item's stored path.
std::string ArchiveEntryPath(const std::string& archivePath, const std::string& itemPath);

// Whether the name ends in one of the extensions of a ";"-separated "*.EXT" list, whole (".zip"
// never matches ".tzip"; ".tar.gz" takes two dots); ASCII case ignored; "*.*" matches every name.
bool MatchesWildcardList(const std::string& fileName, const std::string& wildcards);
