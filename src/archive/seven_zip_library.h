#pragma once
// Binding of the archive plug-in library (7-Zip's 7z.so under the name ov7zip32.so): loaded at
// most once per process, on the GUI thread at start-up or by the first reader construction.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/guid.h"

class TOVStream;

constexpr const char* kArchivePlugInFileName = "ov7zip32.so";
// The registered archive type's extensions: what the open dialog offers, comic books and
// compressed tars included ("TAR.GZ" reaches the dialog as *.tar.gz).
constexpr const char* kArchiveExtensions = "ZIP;ZIPX;7Z;RAR;CBZ;CBR;CB7;CBT;TAR.GZ;TGZ;TAR.BZ2;TBZ2;TBZ;TAR.XZ;TXZ";
// What the open dialog offers: every kind that opens as an archive, beyond the zip kinds above.
constexpr const char* kArchiveDialogExtensions =
    "ZIP;ZIPX;7Z;RAR;CBZ;CBR;CB7;CBT;TAR;TAR.GZ;TGZ;TAR.BZ2;TBZ2;TBZ;TAR.XZ;TXZ;ISO;CAB;CHM;LZH;EPUB;GZIP;BZ2;BZIP2";
constexpr uint64_t kMaxCheckStartPosition = 1048576;

// Handler class identifiers.
constexpr TGUID CLSID_CFormatZip = SevenZipHandlerId(0x01);
constexpr TGUID CLSID_CFormatBZip2 = SevenZipHandlerId(0x02);
constexpr TGUID CLSID_CFormatRar = SevenZipHandlerId(0x03);
constexpr TGUID CLSID_CFormatLzh = SevenZipHandlerId(0x06);
constexpr TGUID CLSID_CFormatXz = SevenZipHandlerId(0x0C);
constexpr TGUID CLSID_CFormat7z = SevenZipHandlerId(0x07);
constexpr TGUID CLSID_CFormatCab = SevenZipHandlerId(0x08);
constexpr TGUID CLSID_CFormatRar5 = SevenZipHandlerId(0xCC);
constexpr TGUID CLSID_CFormatIso = SevenZipHandlerId(0xE7);
constexpr TGUID CLSID_CFormatChm = SevenZipHandlerId(0xE9);
constexpr TGUID CLSID_CFormatTar = SevenZipHandlerId(0xEE);
constexpr TGUID CLSID_CFormatGZip = SevenZipHandlerId(0xEF);
// Not a plug-in handler: a tar inside gzip, bzip2 or xz, read by the libarchive back end.
constexpr TGUID CLSID_CFormatCompressedTar{0x7F1C2B3A, 0x5D4E, 0x4C21, {0x9A, 0x0B, 0x51, 0x7A, 0x72, 0x67, 0x7A, 0x01}};

// Sets the library file name from path (a ".so" file, a folder, or empty for the default search)
// and makes sure the library is loaded. With raiseOnError, failure raises EOVException.
bool LoadArchivePlugIn(bool raiseOnError, const std::string& path);
bool BindArchiveLibrary(bool raiseOnError);
void UnbindArchiveLibrary();
bool ArchiveLibraryLoaded();
// The name the next load opens, and the file actually loaded (empty when not loaded).
std::string ArchiveLibraryFileName();
std::string ArchiveLibraryLoadedPath();
// The last dlopen error text (empty when none).
std::string ArchiveLibraryLoadError();
// The places searched after the executable's folder and the system's search when the name is
// bare (tests narrow them); the defaults are where distributions install 7-Zip's plug-in.
void SetArchivePlugInFallbackPlaces(const std::vector<std::string>& places);
// Installs LoadArchivePlugIn as the loader of plug-in bit 0x20 of the global settings.
void InstallArchivePlugInLoader();

TGUID ArchiveFormatForFile(const std::string& fileName);

// Whether a codec list (method identifiers) holds RAR's decoders.
bool MethodIdsDecodeRar(const std::vector<uint64_t>& methodIds);
// Whether the loaded plug-in decodes RAR data, decided once at binding from its codec list;
// without, RAR data comes from the libarchive back end. Tests simulate either answer
// (1 or 0; -1 goes back to the plug-in's own).
bool PlugInDecodesRar();
void SimulatePlugInRarCodecs(int decodes);
// Which back end serves each kind of archive: kind names and the back end's description.
struct TArchiveBackEnd {
    std::string Kinds;
    std::string BackEnd;
};
std::vector<TArchiveBackEnd> ArchiveBackEnds();
// True when the plug-in is loaded and the next two bytes are "PK"; the position is kept.
bool IsZipStream(TOVStream& stream);

// What the loaded plug-in says of itself.
struct TArchiveHandlerInfo {
    std::string Name;
    TGUID ClassId;
    std::vector<std::string> Extensions;
    std::vector<std::vector<uint8_t>> Signatures;
    uint32_t SignatureOffset = 0;
};
struct TArchivePlugInInfo {
    bool Loaded = false;
    std::string Path;
    uint32_t Version = 0;          // (major << 16) | minor, 0 when unknown
    bool HasVirtualDestructor = false;
    std::vector<TArchiveHandlerInfo> Handlers;
};
TArchivePlugInInfo ArchivePlugInInfo();
