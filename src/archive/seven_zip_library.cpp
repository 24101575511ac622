/*
 * Keeps one plug-in library per process in a function-local state, resolves its exports into a
 * TPlugInApi table and answers questions about it. Every load goes through BindArchiveLibrary. It
 * switches the character locale to UTF-8, searches for the file, resolves the API (including the
 * interface layout shift and whether RAR decoding is present) and registers a placeholder file
 * format. LoadArchivePlugIn only sets the file name before binding, so a new name has no effect
 * while the library is open until UnbindArchiveLibrary closes it. The remaining functions map file
 * names to handler ids, list back ends, sniff zip streams and read each handler's published name,
 * class id, extensions and signatures.
 */
#include "archive/seven_zip_library.h"
#include "archive/split_volume_stream.h"

#include <algorithm>
#include <clocale>
#include <langinfo.h>
#include <memory>

#include "archive/archive_path.h"
#include "archive/seven_zip_abi.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "platform/dynamic_library.h"
#include "platform/exceptions.h"
#include "platform/executable_path.h"
#include "platform/file_operations.h"

using namespace ov;

namespace {

// The single library state. fileName is what the next open tries, loadError holds the reported
// dlopen failure text, and api is reset to zero whenever the library is unbound.
struct TLibraryState {
    TOVDynamicLibrary library;
    std::string fileName = kArchivePlugInFileName;
    std::string loadError;
    TPlugInApi api;
};

// A function-local static, so the state is built on first use whatever order other translation
// units initialise in.
TLibraryState& State() {
    static TLibraryState state;
    return state;
}

// Where distributions install 7-Zip's plug-in, searched after our own name.
std::vector<std::string>& FallbackPlaces() {
    // SetArchivePlugInFallbackPlaces replaces this list wholesale. OpenLibrary reads it on each
    // call, so a change applies to the next bind.
    static std::vector<std::string> places{"/usr/lib/p7zip/7z.so", "/usr/lib/7zip/7z.so", "/usr/libexec/p7zip/7z.so",
                                           "/usr/lib64/p7zip/7z.so"};
    return places;
}

// The plug-in decides its name conversion when it is loaded: it must see a UTF-8 locale.
void EnsureUtf8CType() {
    // A null locale argument only reads the current setting. Nothing changes when the codeset is
    // already UTF-8; otherwise C.UTF-8 is tried, then the C.utf8 spelling. The change is
    // process-wide and is never undone.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && std::string(nl_langinfo(CODESET)) == "UTF-8") return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

bool OpenLibrary(TLibraryState& state) {
    const std::string& name = state.fileName;
    // A name containing a slash is a path: only that file is tried, and its own dlopen error is
    // kept.
    if (name.find('/') != std::string::npos) {
        if (state.library.Open(name, true)) return true;
        state.loadError = state.library.LastError();
        return false;
    }
    // A bare name: the executable's folder, then the system's search, then the distributions' places.
    // dlopen never looks in the current directory for a bare name.
    std::string firstError;
    const std::string beside = ExecutableFolder() + name;
    if (FileExists(beside)) {
        if (state.library.Open(beside, true)) return true;
        firstError = state.library.LastError();
    }
    if (state.library.Open(name, true)) return true;
    // Only one failure is reported: the error of the file beside the executable if it existed,
    // otherwise the system search's. Fallback failures are silent, so a broken copy beside the
    // executable reports its own error even when every fallback is missing.
    if (firstError.empty()) firstError = state.library.LastError();
    for (const std::string& path : FallbackPlaces()) {
        if (FileExists(path) && state.library.Open(path, true)) return true;
    }
    state.loadError = firstError;
    return false;
}

template <typename Fn>
void Resolve(const TOVDynamicLibrary& library, const char* name, Fn& target) {
    // Casts the symbol address to the member's function-pointer type; callers test each pointer
    // for null before calling it.
    target = reinterpret_cast<Fn>(library.Symbol(name));
}

// RAR's decoders are the methods 04 03 01 to 04 03 05 (RAR 1.5 to RAR 5) of the codec list.
bool CodecListDecodesRar(const TPlugInApi& api) {
    // Returns false when either export is absent or the count call fails. The loop stops at 4096
    // methods whatever count is reported. Only identifiers returned as VT_UI8 are kept, and each
    // variant is cleared through the plug-in's own VariantClear.
    uint32_t count = 0;
    if (!api.GetNumberOfMethods || !api.GetMethodProperty || api.GetNumberOfMethods(&count) != S_OK) return false;
    std::vector<uint64_t> ids;
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        PROPVARIANT id{};
        id.vt = VT_EMPTY;
        if (api.GetMethodProperty(i, kMethodId, &id) == S_OK && id.vt == VT_UI8) ids.push_back(id.uhVal);
        if (api.VariantClear) api.VariantClear(&id);
    }
    return MethodIdsDecodeRar(ids);
}

void ResolveApi(TLibraryState& state) {
    TPlugInApi& api = state.api;
    // Reset first, so no pointer from a previously loaded library survives into the new table.
    api = TPlugInApi{};
    const TOVDynamicLibrary& lib = state.library;
    Resolve(lib, "CreateObject", api.CreateObject);
    Resolve(lib, "GetHandlerProperty", api.GetHandlerProperty);
    Resolve(lib, "GetHandlerProperty2", api.GetHandlerProperty2);
    Resolve(lib, "GetNumberOfFormats", api.GetNumberOfFormats);
    Resolve(lib, "GetModuleProp", api.GetModuleProp);
    Resolve(lib, "GetNumberOfMethods", api.GetNumberOfMethods);
    Resolve(lib, "GetMethodProperty", api.GetMethodProperty);
    Resolve(lib, "SysAllocString", api.SysAllocString);
    Resolve(lib, "SysFreeString", api.SysFreeString);
    Resolve(lib, "SysStringLen", api.SysStringLen);
    Resolve(lib, "SysStringByteLen", api.SysStringByteLen);
    Resolve(lib, "VariantClear", api.VariantClear);
    // The interface layout: a plug-in without GetModuleProp is an old build whose IUnknown has a
    // virtual destructor; a newer one says which layout it was built with (property 0).
    api.vtableShift = 2;
    if (api.GetModuleProp) {
        PROPVARIANT prop;
        if (api.GetModuleProp(0, &prop) == S_OK && prop.vt == VT_UI4) api.vtableShift = prop.ulVal ? 2 : 0;
    }
    // Computed once here; PlugInDecodesRar reads this cached flag instead of asking the plug-in
    // again.
    api.decodesRar = CodecListDecodesRar(api);
}

void RegisterArchiveFileFormat() {
    // Registers only once: when a ftZIP record already exists from an earlier bind, nothing is
    // added.
    if (FormatInfoOfType(ftZIP)) return;
    auto info = std::make_unique<TOVFileFormatInfo>();
    info->FileType = ftZIP;
    info->Description = "Zip Archive";
    info->Extensions = kArchiveExtensions;
    info->DialogExtensions = kArchiveDialogExtensions;
    info->Internal = 1;
    // Archives are recognised by IsZipStream, never by this record.
    info->ReadProc = [](TOVStream&, TOVBitmap&, TIOParams&, bool, TProgressRec&) {};
    // ReadProc does nothing and TestProc always answers false, so the record contributes only its
    // type, description and extension lists.
    info->TestProc = [](TOVStream&, TFileType) { return false; };
    RegisterFileFormat(std::move(info));
}

}  // namespace

// Gives the table only while the library is open, and null otherwise. The pointer addresses the
// shared state, whose contents change on unbind and rebind.
const TPlugInApi* PlugInApi() {
    TLibraryState& state = State();
    return state.library.IsOpen() ? &state.api : nullptr;
}

bool ArchiveLibraryLoaded() { return State().library.IsOpen(); }
std::string ArchiveLibraryFileName() { return State().fileName; }
std::string ArchiveLibraryLoadedPath() { return State().library.IsOpen() ? State().library.Path() : std::string(); }
std::string ArchiveLibraryLoadError() { return State().loadError; }

// Returns true at once when the library is already open, without resolving again. On failure, the
// loadError set by OpenLibrary is kept for ArchiveLibraryLoadError, a log line is written, and
// raiseOnError chooses between throwing and returning false.
bool BindArchiveLibrary(bool raiseOnError) {
    TLibraryState& state = State();
    if (state.library.IsOpen()) return true;
    EnsureUtf8CType();
    if (!OpenLibrary(state)) {
        GlobalSettings().AppendToLog("Error loading DLL: " + state.fileName);
        if (raiseOnError)
            throw EOV7zException(FormatText("An error was encountered loading a library file (%s)", state.fileName.c_str()));
        return false;
    }
    // Cleared only on success, so ArchiveLibraryLoadError reports nothing stale after a good load.
    state.loadError.clear();
    ResolveApi(state);
    GlobalSettings().AddLoadedPlugIns(ovpiArchive);
    GlobalSettings().AppendToLog("SevenZip Loaded successfully...");
    RegisterArchiveFileFormat();
    return true;
}

void UnbindArchiveLibrary() {
    TLibraryState& state = State();
    state.library.Close();
    // Closing invalidates every resolved pointer, so the table is zeroed too. fileName is kept, so
    // the next bind retries the same name.
    state.api = TPlugInApi{};
}

// "x/7z.SO" (extension compared case-insensitively) is used as the file itself. A folder "x"
// becomes x/ov7zip32.so through the trailing delimiter. An empty path restores the bare default
// name, which triggers the search. The name is stored even when the library is already open.
bool LoadArchivePlugIn(bool raiseOnError, const std::string& path) {
    TLibraryState& state = State();
    try {
        GlobalSettings().AppendToLog("SEVENZIP INITIALIZATION...");
        if (!path.empty() && SameTextAscii(ExtractFileExt(path), ".so"))
            state.fileName = path;
        else if (!path.empty())
            state.fileName = IncludeTrailingPathDelimiter(path) + kArchivePlugInFileName;
        else
            state.fileName = kArchivePlugInFileName;
        if (state.library.IsOpen()) return true;
        return BindArchiveLibrary(raiseOnError);
    } catch (const std::exception&) {
        if (raiseOnError)
            throw EOVException(FormatText("A required library file (%s) was not found", state.fileName.c_str()));
        return false;
    }
}

// Assigns the whole list; an empty list disables the fallback stage.
void SetArchivePlugInFallbackPlaces(const std::vector<std::string>& places) { FallbackPlaces() = places; }

void InstallArchivePlugInLoader() {
    // The installed loader never raises, and it passes the folder it is given as
    // LoadArchivePlugIn's path.
    GlobalSettings().SetPlugInLoader(ovpiArchive, [](const std::string& folder) { return LoadArchivePlugIn(false, folder); });
}

bool MethodIdsDecodeRar(const std::vector<uint64_t>& methodIds) {
    // Inclusive at both ends: 0x040305 counts and 0x040306 does not.
    return std::any_of(methodIds.begin(), methodIds.end(), [](uint64_t id) { return id >= 0x040301 && id <= 0x040305; });
}

namespace {
// -1 means no simulation; 0 or 1 forces PlugInDecodesRar's answer.
int g_simulatedRarCodecs = -1;
}

bool PlugInDecodesRar() {
    if (g_simulatedRarCodecs >= 0) return g_simulatedRarCodecs != 0;
    const TPlugInApi* api = PlugInApi();
    return api && api->decodesRar;
}

// Any negative value resets to -1, and any other non-zero value becomes 1; for example, 7 is
// stored as 1.
void SimulatePlugInRarCodecs(int decodes) { g_simulatedRarCodecs = decodes < 0 ? -1 : decodes != 0; }

std::vector<TArchiveBackEnd> ArchiveBackEnds() {
    // The rar row's description depends on PlugInDecodesRar at call time, so a simulated answer
    // shows here too.
    std::vector<TArchiveBackEnd> table = {
        {"zip zipx epub cbz 7z cb7 tar cbt cab iso chm lzh gzip bzip2", "the archive plug-in"},
        {"rar cbr", PlugInDecodesRar() ? "the archive plug-in (libarchive for what it refuses)"
                                       : "libarchive (the plug-in has no RAR codec; it still lists archives whose "
                                         "names are encrypted)"},
        {"tar.gz tgz tar.bz2 tbz2 tbz tar.xz txz", "libarchive"},
    };
    return table;
}

TGUID ArchiveFormatForFile(const std::string& fileName) {
    // A tar inside gzip, bzip2 or xz: the name's last two parts say so.
    if (MatchesWildcardList(SplitSetName(fileName), "*.TAR.GZ;*.TGZ;*.TAR.BZ2;*.TBZ2;*.TBZ;*.TAR.XZ;*.TXZ"))
        return CLSID_CFormatCompressedTar;
    // Matched case-insensitively on the name SplitSetName returns, with the dot removed:
    // "Album.CBR" becomes "cbr" and picks the RAR handler. Unlisted extensions (zip, cbz, epub)
    // and names without an extension fall through to the zip handler.
    std::string extension = AsciiLowerCase(ExtractFileExt(SplitSetName(fileName)));
    if (!extension.empty()) extension.erase(0, 1);
    struct Entry {
        const char* extension;
        TGUID id;
    };
    static const Entry kTable[] = {{"7z", CLSID_CFormat7z},   {"bzip2", CLSID_CFormatBZip2}, {"bz2", CLSID_CFormatBZip2},
                                   {"gzip", CLSID_CFormatGZip}, {"cab", CLSID_CFormatCab},     {"rar", CLSID_CFormatRar},
                                   {"tar", CLSID_CFormatTar},   {"iso", CLSID_CFormatIso},     {"chm", CLSID_CFormatChm},
                                   {"lzh", CLSID_CFormatLzh},
                                   // Comic-book archives: a rar, 7z or tar under another name (cbz is a zip).
                                   {"cbr", CLSID_CFormatRar},   {"cb7", CLSID_CFormat7z},      {"cbt", CLSID_CFormatTar}};
    for (const Entry& entry : kTable)
        if (extension == entry.extension) return entry.id;
    return CLSID_CFormatZip;
}

bool IsZipStream(TOVStream& stream) {
    // Returns false without reading when the library is not loaded. Otherwise only a two-byte "PK"
    // prefix is checked, and the position is restored even after a short read.
    if (!ArchiveLibraryLoaded()) return false;
    const int64_t position = stream.Position();
    char magic[2] = {};
    const bool isZip = stream.Read(magic, 2) == 2 && magic[0] == 'P' && magic[1] == 'K';
    stream.Seek(position, TSeekOrigin::soBeginning);
    return isZip;
}

namespace {

// The length comes from the plug-in's SysStringByteLen, so binary content such as class ids and
// signatures is copied whole, zero bytes included. Anything but a non-null BSTR, or an unloaded
// API, yields an empty vector.
std::vector<uint8_t> BstrBytes(const PROPVARIANT& prop) {
    const TPlugInApi* api = PlugInApi();
    if (prop.vt != VT_BSTR || !prop.bstrVal || !api || !api->SysStringByteLen) return {};
    const uint32_t size = api->SysStringByteLen(prop.bstrVal);
    const auto* bytes = reinterpret_cast<const uint8_t*>(prop.bstrVal);
    return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

// Unloaded gives a default record with Loaded false. Each property lives in its own TPropVariant
// scope and is released before the next query. A handler is still listed when some of its
// properties fail; those fields keep their defaults.
TArchivePlugInInfo ArchivePlugInInfo() {
    TArchivePlugInInfo info;
    const TPlugInApi* api = PlugInApi();
    if (!api) return info;
    info.Loaded = true;
    info.Path = ArchiveLibraryLoadedPath();
    info.HasVirtualDestructor = api->vtableShift != 0;
    if (api->GetModuleProp) {
        TPropVariant version;
        if (api->GetModuleProp(1, &version) == S_OK && version->vt == VT_UI4) info.Version = version->ulVal;
    }
    uint32_t count = 0;
    // Without the format enumeration exports, the record ends after the version and lists no
    // handlers.
    if (!api->GetNumberOfFormats || !api->GetHandlerProperty2 || api->GetNumberOfFormats(&count) != S_OK) return info;
    for (uint32_t i = 0; i < count; ++i) {
        TArchiveHandlerInfo handler;
        {
            TPropVariant name;
            if (api->GetHandlerProperty2(i, kHandlerName, &name) == S_OK && name->vt == VT_BSTR)
                handler.Name = BstrToUtf8(name->bstrVal);
        }
        {
            TPropVariant id;
            if (api->GetHandlerProperty2(i, kHandlerClassID, &id) == S_OK) {
                const std::vector<uint8_t> bytes = BstrBytes(*id);
                // The class id is accepted only when the BSTR holds exactly GUID-sized bytes;
                // otherwise ClassId is not taken from the plug-in.
                if (bytes.size() == sizeof(TGUID)) std::memcpy(&handler.ClassId, bytes.data(), sizeof(TGUID));
            }
        }
        {
            TPropVariant extension;
            // Extensions arrive space-separated, so "tar ova" gives two entries; empty pieces from
            // doubled spaces are dropped.
            if (api->GetHandlerProperty2(i, kHandlerExtension, &extension) == S_OK && extension->vt == VT_BSTR)
                for (const std::string& ext : SplitText(BstrToUtf8(extension->bstrVal), ' '))
                    if (!ext.empty()) handler.Extensions.push_back(ext);
        }
        {
            TPropVariant signature;
            if (api->GetHandlerProperty2(i, kHandlerSignature, &signature) == S_OK) {
                std::vector<uint8_t> bytes = BstrBytes(*signature);
                if (!bytes.empty()) handler.Signatures.push_back(std::move(bytes));
            }
        }
        {
            // A multi-signature is a run of (length byte, bytes).
            TPropVariant multi;
            if (api->GetHandlerProperty2(i, kHandlerMultiSignature, &multi) == S_OK) {
                const std::vector<uint8_t> bytes = BstrBytes(*multi);
                size_t at = 0;
                while (at < bytes.size()) {
                    // For example, a length of 2, two bytes, a length of 1 and one byte give two
                    // signatures. A zero length or a run past the end stops parsing and keeps the
                    // signatures already taken.
                    const size_t length = bytes[at++];
                    if (length == 0 || at + length > bytes.size()) break;
                    handler.Signatures.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + length));
                    at += length;
                }
            }
        }
        {
            TPropVariant offset;
            if (api->GetHandlerProperty2(i, kHandlerSignatureOffset, &offset) == S_OK && offset->vt == VT_UI4)
                handler.SignatureOffset = offset->ulVal;
        }
        info.Handlers.push_back(std::move(handler));
    }
    return info;
}
