/*
 * Wraps one plug-in archive handler per T7zInArchive and exposes the archive's items through it.
 * The reader presents its own callback objects (open, volume, sub-archive name, password,
 * extract), whose tables are built for the plug-in's layout shift and forward each call to a
 * member handler. OpenFile or OpenStream creates a handler for formatId_, opens the stream, falls
 * back to other handlers by signature and retries passwords when the name list is encrypted. It
 * then caches the item count, the LZH Unicode names and the tar hard links. Item queries go
 * through GetProperty, which bounds the index by the cached count.
 */
#include "archive/seven_zip_reader.h"
#include "archive/seven_zip_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "archive/legacy_names.h"
#include "archive/password_broker.h"
#include "archive/safe_output_path.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_stream.h"
#include "archive/split_volume_stream.h"
#include "platform/exceptions.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "platform/error_texts.h"
#include "platform/file_operations.h"

using namespace ov;
using namespace sevenzip;

const char* const kPasswordRequired = "Password is required";
const char* const kWrongPassword = "Wrong password";

namespace {
// Damage returns this exact text for an unexpected end, and OpenStream compares against it to set
// cutShort_, so both must use this one constant.
constexpr const char* kCutShort = "it is cut short";
}  // namespace

namespace {

constexpr const char* kNotInitiated = "Archive has not been initiated";



// Open progress is ignored: both slots accept the call and return S_OK.
HRESULT OpenSetTotal(TComFace*, const uint64_t*, const uint64_t*) { return S_OK; }
HRESULT OpenSetCompleted(TComFace*, const uint64_t*, const uint64_t*) { return S_OK; }
// Each forwarder recovers the reader from the face the plug-in calls through, using Owner, and
// passes the call on.
HRESULT VolumeGetProperty(TComFace* f, PROPID id, PROPVARIANT* value) {
    return Owner<T7zInArchive>(f).OnVolumeProperty(id, value);
}
HRESULT VolumeGetStream(TComFace* f, const wchar_t* name, void** stream) {
    return Owner<T7zInArchive>(f).OnVolumeStream(name, stream);
}
HRESULT SetSubArchiveName(TComFace* f, const wchar_t* name) { return Owner<T7zInArchive>(f).OnSetSubArchiveName(name); }
HRESULT GetTextPassword(TComFace* f, BSTR* password) { return Owner<T7zInArchive>(f).OnCryptoGetTextPassword(password); }
HRESULT ExtractSetTotal(TComFace* f, uint64_t total) { return Owner<T7zInArchive>(f).OnSetTotal(total); }
HRESULT ExtractSetCompleted(TComFace* f, const uint64_t* done) { return Owner<T7zInArchive>(f).OnSetCompleted(done); }
HRESULT ExtractGetStream(TComFace* f, uint32_t index, void** stream, int32_t askMode) {
    return Owner<T7zInArchive>(f).OnGetStream(index, stream, askMode);
}
// Prepare's argument is not used; it only returns S_OK.
HRESULT ExtractPrepare(TComFace*, int32_t) { return S_OK; }
HRESULT ExtractSetResult(TComFace* f, int32_t result) { return Owner<T7zInArchive>(f).OnSetOperationResult(result); }

// Entries are listed in the interface's method order, and the plug-in calls by position, so
// swapping two entries sends calls to the wrong forwarder.
#define SLOT(fn) reinterpret_cast<void*>(&fn)
const TComVtable kOpenVtable{SLOT(OpenSetTotal), SLOT(OpenSetCompleted)};
const TComVtable kVolumeVtable{SLOT(VolumeGetProperty), SLOT(VolumeGetStream)};
const TComVtable kSubNameVtable{SLOT(SetSubArchiveName)};
const TComVtable kPasswordVtable{SLOT(GetTextPassword)};
const TComVtable kExtractVtable{SLOT(ExtractSetTotal), SLOT(ExtractSetCompleted), SLOT(ExtractGetStream),
                                SLOT(ExtractPrepare), SLOT(ExtractSetResult)};
#undef SLOT

// Holds one reference of a COM object of ours for a scope.
struct TComRef {
    // Used around the stream adapter in OpenStream, so the plug-in's own AddRef and Release calls
    // during opening cannot free the adapter before OpenStream is done with it.
    TComObject* object;
    explicit TComRef(TComObject* o) : object(o) { object->AddRef(); }
    ~TComRef() { object->Release(); }
    TComRef(const TComRef&) = delete;
    TComRef& operator=(const TComRef&) = delete;
};

}  // namespace

std::atomic<uint64_t> sevenzip::g_extractCalls{0};

uint64_t PlugInExtractCalls() { return sevenzip::g_extractCalls.load(); }

// Every face points back at this reader. Each table is adapted to the layout shift current at
// construction, so each reader keeps the layout it was built with.
T7zInArchive::T7zInArchive() {
    const int shift = CurrentVtableShift();
    openFace_ = {kOpenVtable.ForLayout(shift), this};
    volumeFace_ = {kVolumeVtable.ForLayout(shift), this};
    subNameFace_ = {kSubNameVtable.ForLayout(shift), this};
    passwordFace_ = {kPasswordVtable.ForLayout(shift), this};
    extractFace_ = {kExtractVtable.ForLayout(shift), this};
}

// Closes and releases any handler still held.
T7zInArchive::~T7zInArchive() { ReleaseHandler(); }

// Binds the library, throwing on failure, then checks the exports that opening needs. Without
// CreateObject or GetHandlerProperty, the library is unbound before the "not valid" error is
// raised, so the next Create searches again.
I7zArchiveReaderPtr T7zInArchive::Create() {
    BindArchiveLibrary(true);
    const TPlugInApi* api = PlugInApi();
    if (!api || !api->CreateObject) {
        const std::string name = ArchiveLibraryFileName();
        UnbindArchiveLibrary();
        GlobalSettings().AppendToLog("SevenZip Load Error");
        throw EOV7zException(FormatText("The library file (%s) is not valid", name.c_str()));
    }
    BindArchiveLibrary(true);
    if (!PlugInApi()->GetHandlerProperty) {
        const std::string name = ArchiveLibraryFileName();
        UnbindArchiveLibrary();
        throw EOV7zException(FormatText("The library file (%s) is not valid", name.c_str()));
    }
    T7zInArchive* reader = new T7zInArchive();  // freed by its last Release
    // The reference owned by the returned smart pointer. Its deleter drops it only after
    // CloseArchive; the object is freed once the plug-in has also released its references.
    reader->AddRef();
    // Our reference goes last: close first, so that the handler drops what it holds of ours.
    return I7zArchiveReaderPtr(static_cast<I7zArchiveReader*>(reader), [](I7zArchiveReader* p) {
        auto* self = static_cast<T7zInArchive*>(p);
        self->CloseArchive();
        self->Release();
    });
}

// IUnknown resolves to the open-callback face, and the extract face also answers IProgress. Any
// other interface gives null.
TComFace* T7zInArchive::FaceFor(const TGUID& iid) {
    if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback) return &openFace_;
    if (iid == IID_IArchiveOpenVolumeCallback) return &volumeFace_;
    if (iid == IID_IArchiveOpenSetSubArchiveName) return &subNameFace_;
    if (iid == IID_ICryptoGetTextPassword) return &passwordFace_;
    if (iid == IID_IArchiveExtractCallback || iid == IID_IProgress) return &extractFace_;
    return nullptr;
}

// Creates the handler lazily for formatId_ and caches it until ReleaseHandler. A negative HRESULT
// is reported as is, and success without an object becomes E_FAIL.
void* T7zInArchive::ArchiveHandler() {
    if (!handler_) {
        const TPlugInApi* api = PlugInApi();
        if (!api || !api->CreateObject) throw EOV7zException(kNotInitiated);
        void* handler = nullptr;
        const HRESULT hr = api->CreateObject(&formatId_, &IID_IInArchive, &handler);
        if (hr < 0 || !handler) throw EOV7zException(SystemErrorText(hr < 0 ? hr : E_FAIL));
        handler_ = handler;
        if (formatId_ == CLSID_CFormat7z) DecodeOnOneThread(handler);
    }
    return handler_;
}

// 7z's threaded decoder pipeline takes about 130 MB more for a solid LZMA2 block and decodes it
// no faster (measured with 7z x -mmt=off on a 960 MB photo archive: 39 MB against 168 MB, 52 s
// against 51 s); a viewer may decode two such blocks at once (thumbnails and the preview).
void T7zInArchive::DecodeOnOneThread(void* handler) {
    // Asks for ISetProperties through slot 0; a handler without it is left as it is. The
    // SetProperties result is ignored, and the obtained interface is released either way.
    void* properties = nullptr;
    if (CallSlot<HRESULT>(handler, 0, &IID_ISetProperties, &properties) != S_OK || !properties) return;
    enum { kSetProperties = 3 };
    const wchar_t* names[] = {L"mt"};
    PROPVARIANT values[1];
    values[0].vt = VT_UI4;
    values[0].ulVal = 1;
    static_cast<void>(CallSlot<HRESULT>(properties, kSetProperties, names, static_cast<const PROPVARIANT*>(values), uint32_t(1)));
    ComRelease(properties);
}

// Clears the per-archive caches even when there is no handler. The pointer is taken out before
// Close and Release, so no later call reaches a handler being torn down.
void T7zInArchive::ReleaseHandler() {
    itemCount_ = 0;
    lzhNames_.clear();
    hardLinks_.clear();
    if (!handler_) return;
    void* handler = std::exchange(handler_, nullptr);
    CallSlot<HRESULT>(handler, kClose);
    ComRelease(handler);
}

void T7zInArchive::RequireHandler() {
    if (!handler_) throw EOV7zException(kNotInitiated);
}

std::vector<std::string> T7zInArchive::SourceFiles() {
    // Lists the parts from SplitPartNames followed by volumeFiles_. Empty when no file name is
    // recorded.
    if (archiveFileName_.empty()) return {};
    std::vector<std::string> files = SplitPartNames(archiveFileName_);
    files.insert(files.end(), volumeFiles_.begin(), volumeFiles_.end());
    return files;
}

void T7zInArchive::OpenFile(const std::string& fileName, const std::string& password, bool prompt) {
    // Recorded before opening, so password prompts, error texts and nameless items can use it.
    archiveFileName_ = fileName;
    volumeFiles_.clear();
    std::shared_ptr<TOVStream> file;
    try {
        // A byte-split set (name.7z.001, .002, ...) is read as one stream.
        if (IsFirstSplitPart(fileName))
            file = std::make_shared<TOVSplitVolumeStream>(fileName);
        else
            file = std::make_shared<TOVFileStream>(fileName, TFileOpenMode::fmOpenRead);
    } catch (const EOVException& error) {
        // File-open failures are rethrown as EOV7zException with the same text.
        throw EOV7zException(error.what());
    }
    OpenStream(std::move(file), password, prompt);
}

HRESULT T7zInArchive::OpenWith(const TGUID& formatId, T7zStream& stream) {
    // Always starts from a fresh handler of the given format and rewinds, since an earlier attempt
    // may have left the stream anywhere. Clearing passwordAsked_ makes it describe only this
    // attempt.
    ReleaseHandler();
    formatId_ = formatId;
    void* handler = ArchiveHandler();
    stream.Stream().Seek(0, TSeekOrigin::soBeginning);
    const uint64_t maxCheckStart = kMaxCheckStartPosition;
    passwordAsked_ = false;
    return CallSlot<HRESULT>(handler, kOpen, static_cast<void*>(stream.InStream()), &maxCheckStart,
                             static_cast<void*>(&openFace_));
}

// The extension chose a handler that refused the data: a .tar.gz, a .cbz or a misnamed archive.
// The plug-in publishes each handler's signatures; try the handlers whose signature matches. A
// handler that asked for a password while opening is the right one: it stays chosen, so that the
// password retries reopen with it.
HRESULT T7zInArchive::TryOtherHandlers(T7zStream& stream) {
    // Reads up to 64 KiB of the head once. A signature matches only when it lies wholly within
    // what was read at the handler's offset: offset 257 with a 5-byte signature needs at least 262
    // bytes. The handler list is a static, read once per process from the plug-in loaded then.
    const TGUID refused = formatId_;
    std::vector<uint8_t> head(64 * 1024);
    stream.Stream().Seek(0, TSeekOrigin::soBeginning);
    const int64_t got = stream.Stream().Read(head.data(), int64_t(head.size()));
    head.resize(size_t(std::max<int64_t>(got, 0)));
    static const TArchivePlugInInfo info = ArchivePlugInInfo();
    for (const TArchiveHandlerInfo& handler : info.Handlers) {
        if (handler.ClassId == refused || handler.ClassId.IsNull()) continue;
        const bool matches = std::any_of(handler.Signatures.begin(), handler.Signatures.end(), [&](const auto& sig) {
            const size_t at = handler.SignatureOffset;
            return !sig.empty() && at + sig.size() <= head.size() &&
                   std::equal(sig.begin(), sig.end(), head.begin() + long(at));
        });
        if (!matches) continue;
        const HRESULT hr = OpenWith(handler.ClassId, stream);
        // Stops at the first success or password request; a plain refusal moves on. When nothing
        // matches or all refuse, the result is S_FALSE, and formatId_ holds the last handler
        // tried.
        if (hr == S_OK || passwordAsked_) return hr;
    }
    return S_FALSE;
}

void T7zInArchive::OpenStream(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt) {
    if (!stream) throw EOV7zException(SystemErrorText(E_INVALIDARG));
    // A password given up front also opens archives whose list of names is encrypted.
    if (!password.empty()) AssignPassword(password);
    ReleaseHandler();
    T7zStream* adapter = T7zStream::Create(std::move(stream));
    TComRef hold(adapter);
    // The first choice is the format the caller set or the last open left, remembered so it can be
    // restored after failed fallbacks.
    const TGUID chosen = formatId_;
    HRESULT hr = OpenWith(chosen, *adapter);
    // Falls back only on a plain refusal, not after a password request and not when the adapter
    // reports a stream failure.
    if (hr != S_OK && !passwordAsked_ && !adapter->Failed()) {
        const HRESULT other = TryOtherHandlers(*adapter);
        if (other == S_OK || passwordAsked_) {
            hr = other;
        } else {
            // Every fallback refused: the last handler is dropped and the first choice restored,
            // so a later open starts from it again.
            ReleaseHandler();
            formatId_ = chosen;
        }
    }
    // An encrypted list of names: the plug-in asked for the password while opening.
    if (hr == S_FALSE && passwordAsked_ && prompt) {
        // Opened again with each password the retry policy brings (the last good one first).
        bool first = true;
        // The first callback call only checks the open already done; each later call assigns the
        // offered password and reopens with the chosen handler. While the password is still
        // wanted, each call throws the password error. The exception that ends the loop is
        // swallowed, and hr decides below.
        try {
            RunWithArchivePassword(archiveFileName_, password_, {TOVPasswordAsk::Explicit, true, true},
                                   [&](const std::string& password) {
                                       if (!std::exchange(first, false)) {
                                           AssignPassword(password);
                                           hr = OpenWith(formatId_, *adapter);
                                       }
                                       if (hr == S_FALSE && passwordAsked_) throw EOV7zException(PasswordError());
                                   });
        } catch (const EOVException&) {
            // hr tells below
        }
    }
    // Any failure drops the handler. S_FALSE after a password request gives the password error;
    // S_FALSE alone says the data was not recognised, naming the file when known; other codes use
    // the system text.
    if (hr != S_OK) {
        ReleaseHandler();
        if (hr == S_FALSE && passwordAsked_) throw EOV7zException(PasswordError());
        if (hr == S_FALSE)
            throw EOV7zException(archiveFileName_.empty()
                                     ? std::string("The data is not an archive of a known kind")
                                     : FormatText("Cannot open \"%s\" as an archive", archiveFileName_.c_str()));
        throw EOV7zException(SystemErrorText(hr));
    }
    uint32_t count = 0;
    // Clamped to INT32_MAX for GetProperty's index checks. A failing count leaves 0, which makes
    // every item query return E_INVALIDARG.
    itemCount_ = CallSlot<HRESULT>(handler_, kGetNumberOfItems, &count) == S_OK ? int32_t(std::min<uint32_t>(count, INT32_MAX)) : 0;
    if (formatId_ == CLSID_CFormatLzh) {
        // Read directly from the stream. Kept only when there is one entry per item and at least
        // one carries a name or folder; otherwise ItemPath uses the handler's names alone.
        lzhNames_ = ReadLzhUnicodeNames(adapter->Stream(), size_t(itemCount_));
        const bool usable = lzhNames_.size() == size_t(itemCount_) &&
                            std::any_of(lzhNames_.begin(), lzhNames_.end(),
                                        [](const TLzhUnicodeName& n) { return n.HasName || n.HasFolder; });
        if (!usable) lzhNames_.clear();
    }
    // Runs after itemCount_ is set, since FindHardLinks iterates over it.
    if (formatId_ == CLSID_CFormatTar) FindHardLinks();
    // Known here, not asked of the handler while it extracts (item failures are told then).
    cutShort_ = Damage() == kCutShort;
    // A password from the caller takes precedence. Otherwise, with prompting allowed and none set,
    // the user is asked only when some item is encrypted and the format can be decoded.
    if (!password.empty()) {
        AssignPassword(password);
    } else if (prompt && !passwordSet_ && !(IsRarFormat(formatId_) && !PlugInDecodesRar()) && AnyItemEncrypted()) {
        // (Without the plug-in's RAR codec no password opens encrypted RAR data: nobody is asked.)
        std::string obtained;
        // The remembered good password is cleared before asking, and set to the answer only when
        // the broker returns true.
        SetLastGoodPassword(std::string());
        if (TOVPasswordBroker::Instance().Ask(archiveFileName_, TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic,
                                              obtained)) {
            SetLastGoodPassword(obtained);
            AssignPassword(obtained);
        }
    }
}

// Resets the flags, releases the handler and forgets the file names. formatId_ is kept, so the
// next open tries the same format first.
void T7zInArchive::CloseArchive() {
    passwordSet_ = false;
    cutShort_ = false;
    subArchiveNameGiven_ = false;
    ReleaseHandler();
    archiveFileName_.clear();
    volumeFiles_.clear();
}

// Asks the handler afresh and throws on failure, unlike the cached itemCount_.
int32_t T7zInArchive::ItemCount() {
    RequireHandler();
    uint32_t count = 0;
    const HRESULT hr = CallSlot<HRESULT>(handler_, kGetNumberOfItems, &count);
    if (hr != S_OK) throw EOV7zException(SystemErrorText(hr));
    return int32_t(std::min<uint32_t>(count, INT32_MAX));
}

HRESULT T7zInArchive::GetProperty(int32_t index, PROPID id, TPropVariant& value) {
    RequireHandler();
    // Handlers do not check: an index past the list crashes some and reads another item in others.
    if (index < 0 || index >= itemCount_) return E_INVALIDARG;
    return CallSlot<HRESULT>(handler_, kGetProperty, uint32_t(index), id, &value);
}

// Backslashes become slashes, and LZH Unicode names take precedence where present. A missing name
// falls back to the archive's name without its extension: "Photos.TGZ" gives "Photos.tar" and
// "a.gz" gives "a". The index check keeps the fallback from naming items past the list.
std::string T7zInArchive::ItemPath(int32_t index) {
    TPropVariant value;
    GetProperty(index, kpidPath, value);
    std::string path = value->vt == VT_BSTR ? DecodeLegacyName(BstrToUtf8(value->bstrVal)) : std::string();
    std::replace(path.begin(), path.end(), '\\', '/');
    if (index >= 0 && size_t(index) < lzhNames_.size()) path = ApplyLzhUnicodeName(path, lzhNames_[size_t(index)]);
    if (path.empty() && (value->vt == VT_EMPTY || value->vt == VT_BSTR) && !archiveFileName_.empty() && index >= 0 &&
        index < itemCount_) {
        // gzip and bzip2 store no name, a cab item may store an empty one: as 7-Zip does, the item
        // is the archive's name without its extension.
        const std::string name = ExtractFileName(SplitSetName(archiveFileName_));
        const std::string extension = AsciiLowerCase(ExtractFileExt(name));
        path = name.substr(0, name.size() - extension.size());
        if (extension == ".tgz" || extension == ".tbz" || extension == ".tbz2") path += ".tar";
    }
    return path;
}

std::string T7zInArchive::ItemName(int32_t index) {
    TPropVariant value;
    GetProperty(index, kpidName, value);
    // The handler's name is used only when no LZH names are in play; otherwise the name comes from
    // the corrected path.
    if (value->vt == VT_BSTR && lzhNames_.empty()) {
        std::string name = DecodeLegacyName(BstrToUtf8(value->bstrVal));
        if (!name.empty()) return name;
    }
    // Handlers leave the name empty: it is the last element of the stored path.
    return ExtractFileName(ItemPath(index));
}

int64_t T7zInArchive::ItemSize(int32_t index) {
    // A hard link reports its target's size. Targets always have a lower index, so a chain of
    // links ends.
    const int32_t linked = ItemHardLinkTarget(index);
    if (linked >= 0) return ItemSize(linked);
    TPropVariant value;
    GetProperty(index, kpidSize, value);
    // Sizes above INT64_MAX are clamped; a missing size or another type gives 0.
    if (value->vt == VT_UI8) return int64_t(std::min<uint64_t>(value->uhVal, uint64_t(INT64_MAX)));
    if (value->vt == VT_UI4) return int64_t(value->ulVal);
    return 0;
}

// A tar's hard link has no data of its own in the plug-in: it has the data of an earlier item.
void T7zInArchive::FindHardLinks() {
    // Items are walked in order, and each path is added only after its own link is checked, so a
    // link resolves only to an earlier item. A leading "./" is stripped from both sides, so target
    // "./a/b" matches path "a/b". emplace keeps the first index when a path repeats.
    std::unordered_map<std::string, int32_t> earlier;
    for (int32_t i = 0; i < itemCount_; ++i) {
        TPropVariant value;
        std::string path = ItemPath(i);
        if (GetProperty(i, kpidHardLink, value) == S_OK && value->vt == VT_BSTR) {
            std::string target = BstrToUtf8(value->bstrVal);
            std::replace(target.begin(), target.end(), '\\', '/');
            while (target.compare(0, 2, "./") == 0) target.erase(0, 2);
            const auto found = earlier.find(target);
            if (found != earlier.end()) hardLinks_[i] = found->second;
        }
        while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
        earlier.emplace(std::move(path), i);
    }
}

int32_t T7zInArchive::ItemHardLinkTarget(int32_t index) {
    const auto link = hardLinks_.find(index);
    return link == hardLinks_.end() ? -1 : link->second;
}

bool T7zInArchive::ItemSizeKnown(int32_t index) {
    // A gzip stream's stated size is its length modulo 4 GiB: not a size to hold the data to.
    if (formatId_ == CLSID_CFormatGZip) return false;
    TPropVariant value;
    GetProperty(index, kpidSize, value);
    // Folders, and sizes not given as 8- or 4-byte integers, count as unknown.
    return (value->vt == VT_UI8 || value->vt == VT_UI4) && !ItemIsFolder(index);
}

// Checked in priority order: cut short before a missing start, and a missing start before damaged
// headers. Empty when the property is unavailable or no flag applies.
std::string T7zInArchive::Damage() {
    RequireHandler();
    // The handler's own verdict on the whole archive (kpidErrorFlags).
    constexpr PROPID kErrorFlags = 71;
    constexpr uint32_t kHeadersError = 1u << 1, kUnavailableStart = 1u << 3, kUnexpectedEnd = 1u << 5;
    TPropVariant value;
    if (CallSlot<HRESULT>(handler_, kGetArchiveProperty, kErrorFlags, &value) != S_OK || value->vt != VT_UI4) return {};
    const uint32_t flags = value->ulVal;
    if (flags & kUnexpectedEnd) return kCutShort;
    if (flags & kUnavailableStart) return "its beginning is missing";
    if (flags & kHeadersError) return "its headers are damaged";
    return {};
}

bool T7zInArchive::ArchiveIsSolid() {
    RequireHandler();
    TPropVariant value;
    if (CallSlot<HRESULT>(handler_, kGetArchiveProperty, PROPID(kpidSolid), &value) != S_OK) return false;
    return value->vt == VT_BOOL && value->boolVal != 0;
}

uint64_t T7zInArchive::ItemFileTime(int32_t index, bool creation) {
    TPropVariant value;
    if (GetProperty(index, creation ? kpidCTime : kpidMTime, value) != S_OK || value->vt != VT_FILETIME) return 0;
    // Joins the FILETIME's two 32-bit halves into one count; 0 when the property is absent or of
    // another type.
    return (uint64_t(value->filetime.dwHighDateTime) << 32) | value->filetime.dwLowDateTime;
}

bool T7zInArchive::ItemIsFolder(int32_t index) {
    TPropVariant value;
    GetProperty(index, kpidIsDir, value);
    return value->vt == VT_BOOL && value->boolVal != 0;
}

bool T7zInArchive::ItemIsEncrypted(int32_t index) {
    TPropVariant value;
    GetProperty(index, kpidEncrypted, value);
    return value->vt == VT_BOOL && value->boolVal != 0;
}

bool T7zInArchive::ItemCRC(int32_t index, uint32_t& crc) {
    TPropVariant value;
    if (GetProperty(index, kpidCRC, value) != S_OK || value->vt != VT_UI4) return false;
    crc = value->ulVal;
    return true;
}

bool T7zInArchive::ItemPosixMode(int32_t index, uint32_t& mode) {
    TPropVariant value;
    if (GetProperty(index, kpidPosixAttrib, value) == S_OK && value->vt == VT_UI4) {
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits.
        mode = value->ulVal & 07777;
        return true;
    }
    // Archives made on Unix keep the mode in the attributes' high half (zip, and tar in older plug-ins).
    constexpr uint32_t kUnixExtension = 0x8000;
    TPropVariant attributes;
    if (GetProperty(index, kpidAttrib, attributes) != S_OK || attributes->vt != VT_UI4 ||
        !(attributes->ulVal & kUnixExtension))
        return false;
    // For example, attributes 0x81A48000 have the flag set; shifting gives 0x81A4, and masking
    // gives mode 0644.
    mode = (attributes->ulVal >> 16) & 07777;
    return true;
}

bool T7zInArchive::AssignPassword(const std::string& password) {
    password_ = password;
    // An empty password clears passwordSet_, so the next OpenStream may ask the user again.
    passwordSet_ = !password.empty();
    return passwordSet_;
}

void T7zInArchive::SetPasswordHandler(void* sender, T7zPasswordHandler handler) {
    // Replaces any earlier handler; the sender is stored with it.
    passwordSender_ = sender;
    passwordHandler_ = std::move(handler);
}

void T7zInArchive::SetProgressHandler(void* sender, T7zProgressHandler handler) {
    progressSender_ = sender;
    progressHandler_ = std::move(handler);
}
