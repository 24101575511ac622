#pragma once
// The plug-in's binary interface on this platform: result codes, PROPVARIANT, BSTR and the
// exports. Interface layouts differ between plug-in builds (with or without a virtual destructor
// in IUnknown), so vtable slots are resolved at run time through VtableShift().
#include <cstdint>
#include <string>

#include "archive/guid.h"
#include "platform/error_texts.h"

using HRESULT = int32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_ABORT = kOperationAborted;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001u);
constexpr HRESULT HRESULT_NEGATIVE_SEEK = HRESULT(0x80070083u);  // HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK)
constexpr HRESULT E_WRITE_FAULT = HRESULT(0x8007001Du);  // HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)
constexpr HRESULT E_READ_FAULT = HRESULT(0x8007001Eu);   // HRESULT_FROM_WIN32(ERROR_READ_FAULT)

enum : VARTYPE { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19, VT_UI8 = 21, VT_FILETIME = 64 };

enum : PROPID {
    kpidPath = 3,
    kpidName = 4,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidCTime = 10,
    kpidMTime = 12,
    kpidSolid = 13,
    kpidEncrypted = 15,
    kpidCRC = 19,
    kpidPosixAttrib = 53,
    kpidHardLink = 90,  // a tar item's hard-link target path
};

// Handler property identifiers of GetHandlerProperty2.
enum : PROPID {
    kHandlerName = 0,
    kHandlerClassID = 1,
    kHandlerExtension = 2,
    kHandlerSignature = 6,
    kHandlerMultiSignature = 7,
    kHandlerSignatureOffset = 8,
};

// Per-item results of SetOperationResult.
enum {
    kResultOk = 0,
    kResultUnsupportedMethod = 1,
    kResultDataError = 2,
    kResultCrcError = 3,
    kResultUnexpectedEnd = 5,
    kResultWrongPassword = 9
};
// Not the plug-in's: an encrypted RAR item that neither back end can decrypt.
enum { kResultEncryptedRarData = 0x100 };

// Codec property identifiers of GetMethodProperty.
enum : PROPID { kMethodId = 0 };

struct PROPVARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t wReserved1 = 0;
    uint16_t wReserved2 = 0;
    uint16_t wReserved3 = 0;
    union {
        int16_t boolVal;
        uint32_t ulVal;
        int32_t lVal;
        uint64_t uhVal;
        BSTR bstrVal;
        struct {
            uint32_t dwLowDateTime;
            uint32_t dwHighDateTime;
        } filetime;
    };
    PROPVARIANT() : uhVal(0) {}
};
static_assert(sizeof(PROPVARIANT) == 16);

// Interface identifiers.
constexpr TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr TGUID IID_IProgress = SevenZipInterfaceId(0x00, 0x05);
constexpr TGUID IID_ISequentialInStream = SevenZipInterfaceId(0x03, 0x01);
constexpr TGUID IID_ISequentialOutStream = SevenZipInterfaceId(0x03, 0x02);
constexpr TGUID IID_IInStream = SevenZipInterfaceId(0x03, 0x03);
constexpr TGUID IID_IOutStream = SevenZipInterfaceId(0x03, 0x04);
constexpr TGUID IID_IStreamGetSize = SevenZipInterfaceId(0x03, 0x06);
constexpr TGUID IID_IOutStreamFlush = SevenZipInterfaceId(0x03, 0x07);
constexpr TGUID IID_ICryptoGetTextPassword = SevenZipInterfaceId(0x05, 0x10);
constexpr TGUID IID_IArchiveOpenCallback = SevenZipInterfaceId(0x06, 0x10);
constexpr TGUID IID_IArchiveExtractCallback = SevenZipInterfaceId(0x06, 0x20);
constexpr TGUID IID_IArchiveOpenVolumeCallback = SevenZipInterfaceId(0x06, 0x30);
constexpr TGUID IID_IArchiveOpenSetSubArchiveName = SevenZipInterfaceId(0x06, 0x50);
constexpr TGUID IID_IInArchive = SevenZipInterfaceId(0x06, 0x60);
constexpr TGUID IID_ISetProperties = SevenZipInterfaceId(0x06, 0x03);
// The reader's own interface.
constexpr TGUID IID_I7zArchiveReader{0x022CF785, 0x3ECE, 0x46EF, {0x97, 0x55, 0x29, 0x1F, 0xA8, 0x4C, 0xC6, 0xC9}};

// The exports of the loaded plug-in that the archive layer calls.
struct TPlugInApi {
    HRESULT (*CreateObject)(const TGUID* classId, const TGUID* interfaceId, void** object) = nullptr;
    HRESULT (*GetHandlerProperty)(PROPID, PROPVARIANT*) = nullptr;
    HRESULT (*GetHandlerProperty2)(uint32_t, PROPID, PROPVARIANT*) = nullptr;
    HRESULT (*GetNumberOfFormats)(uint32_t*) = nullptr;
    HRESULT (*GetModuleProp)(PROPID, PROPVARIANT*) = nullptr;
    HRESULT (*GetNumberOfMethods)(uint32_t*) = nullptr;
    HRESULT (*GetMethodProperty)(uint32_t, PROPID, PROPVARIANT*) = nullptr;
    BSTR (*SysAllocString)(const wchar_t*) = nullptr;
    void (*SysFreeString)(BSTR) = nullptr;
    uint32_t (*SysStringLen)(BSTR) = nullptr;
    uint32_t (*SysStringByteLen)(BSTR) = nullptr;
    HRESULT (*VariantClear)(PROPVARIANT*) = nullptr;
    // Whether the codec list holds RAR's decoders (Debian's and Ubuntu's builds leave them out).
    bool decodesRar = false;
    // 2 when IUnknown has a virtual destructor (two extra slots after Release), else 0.
    int vtableShift = 0;
};

// The API of the loaded plug-in, or nullptr when none is loaded.
const TPlugInApi* PlugInApi();

// Slot index of a method for the loaded plug-in's layout (slots 0-2 are IUnknown's).
inline int VtableSlot(int slot, int shift) { return slot < 3 ? slot : slot + shift; }

// Calls a method of a plug-in object by its slot number.
template <typename R, typename... Args>
R CallSlot(void* object, int slot, Args... args) {
    void** vtable = *static_cast<void***>(object);
    const int shift = PlugInApi() ? PlugInApi()->vtableShift : 0;
    using Fn = R (*)(void*, Args...);
    return reinterpret_cast<Fn>(vtable[VtableSlot(slot, shift)])(object, args...);
}
inline uint32_t ComAddRef(void* object) { return CallSlot<uint32_t>(object, 1); }
inline uint32_t ComRelease(void* object) { return CallSlot<uint32_t>(object, 2); }

// A PROPVARIANT cleared through the plug-in when it goes. The thread that reads it.
class TPropVariant {
public:
    TPropVariant() = default;
    ~TPropVariant() { Clear(); }
    TPropVariant(const TPropVariant&) = delete;
    TPropVariant& operator=(const TPropVariant&) = delete;
    PROPVARIANT* operator&() { return &value_; }
    const PROPVARIANT& operator*() const { return value_; }
    const PROPVARIANT* operator->() const { return &value_; }
    void Clear();

private:
    PROPVARIANT value_;
};

// Plug-in wide text (4-byte units holding UTF-16, raw bytes as U+EF80..U+EFFF) to UTF-8.
std::string WideToUtf8(const wchar_t* text, size_t length);
std::string BstrToUtf8(BSTR text);
// UTF-16 code units (surrogate pairs joined, lone halves as U+FFFD) to UTF-8.
std::string Utf16ToUtf8(const char16_t* text, size_t length);
// UTF-8 to the plug-in's wide text (UTF-16 units in wchar_t, zero-terminated).
std::wstring Utf8ToWide(const std::string& text);
// A BSTR allocated by the plug-in (it frees the ones we hand out).
BSTR AllocPlugInString(const std::string& text);
