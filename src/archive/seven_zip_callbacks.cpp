// The 7-Zip plug-in's calls back into an open archive: progress, the stream an item is written
// to, each item's result, the password and the other volumes.
#include "archive/seven_zip_reader.h"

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
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "platform/error_texts.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"

using namespace ov;

// --- the plug-in's calls back: progress, streams, results, passwords, volumes ---

HRESULT T7zInArchive::OnSetTotal(uint64_t total) {
    // With no progress handler the plug-in is told to carry on. The handler's return value goes
    // back to the plug-in unchanged, so a handler can stop the extraction by returning E_ABORT.
    if (!progressHandler_) return S_OK;
    try {
        return progressHandler_(progressSender_, *this, true, total);
    } catch (...) {
        // An exception must not cross into the plug-in, so any throw from the handler becomes
        // E_ABORT. RunExtract then reports this as a cancel.
        return E_ABORT;
    }
}

HRESULT T7zInArchive::OnSetCompleted(const uint64_t* completed) {
    // A null completed pointer has no count to pass on, so nothing is forwarded and the plug-in
    // continues.
    if (!progressHandler_ || !completed) return S_OK;
    try {
        return progressHandler_(progressSender_, *this, false, *completed);
    } catch (...) {
        return E_ABORT;
    }
}

HRESULT T7zInArchive::OnGetStream(uint32_t index, void** outStream, int32_t askMode) {
    if (!outStream) return E_INVALIDARG;
    *outStream = nullptr;
    // The index and ask mode are kept because OnSetOperationResult, which the plug-in calls after
    // the item, gets only the result.
    currentIndex_ = index;
    currentAskMode_ = askMode;
    // Only ask mode 0 writes data. For any other mode the null left in *outStream is returned with
    // S_OK, and the item is decoded without output.
    if (askMode != 0) return S_OK;
    try {
        // A target stream set by ExtractToStream takes precedence over a provider.
        if (targetStream_) {
            T7zStream* adapter = T7zStream::CreateBorrowed(*targetStream_);
            // The adapter is given a reference before it is handed out, and that reference belongs
            // to the plug-in.
            adapter->AddRef();
            *outStream = adapter->OutStream();
            return S_OK;
        }
        if (streamProvider_) {
            std::shared_ptr<TOVStream> stream;
            // The provider's result is returned as it is. A failing result or a null stream leaves
            // *outStream null.
            const HRESULT hr = streamProvider_(providerSender_, *this, int32_t(index), stream);
            if (hr == S_OK && stream) {
                T7zStream* adapter = T7zStream::Create(std::move(stream));
                adapter->AddRef();
                *outStream = adapter->OutStream();
            }
            return hr;
        }
        // With neither a target nor a provider, the item gets no stream.
        return S_OK;
    } catch (const std::exception& error) {
        // The message is kept so that RunExtract throws it as an input/output error instead of a
        // bare E_FAIL.
        outputError_ = error.what();
        return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT T7zInArchive::OnSetOperationResult(int32_t result) {
    // Only the first failure of a run is recorded, together with its item index. Later failures
    // never overwrite it, and ItemFailure uses this pair.
    if (result != kResultOk && failedResult_ == kResultOk) {
        failedResult_ = result;
        failedIndex_ = currentIndex_;
    }
    // itemDone_ hears only about items written in ask mode 0. A throw from it becomes E_ABORT.
    if (itemDone_ && currentAskMode_ == 0) {
        try {
            itemDone_(currentIndex_, result);
        } catch (...) {
            return E_ABORT;
        }
    }
    return S_OK;
}

HRESULT T7zInArchive::OnCryptoGetTextPassword(BSTR* password) {
    if (!password) return E_INVALIDARG;
    *password = nullptr;
    // Recorded even when no password follows, so that RunExtract and ItemFailure can treat a later
    // failure as a password problem.
    passwordAsked_ = true;
    // A password already set is handed out again without asking. A failed allocation returns
    // E_OUTOFMEMORY.
    if (passwordSet_) {
        *password = AllocPlugInString(password_);
        return *password ? S_OK : E_OUTOFMEMORY;
    }
    // With no handler, S_FALSE is returned; RunExtract turns S_FALSE after an ask into
    // PasswordRequired.
    if (!passwordHandler_) return S_FALSE;
    try {
        std::string text;
        const HRESULT hr = passwordHandler_(passwordSender_, *this, text);
        // Only an S_OK answer is stored, so later asks in the same run reuse it without calling
        // the handler again.
        if (hr == S_OK) {
            *password = AllocPlugInString(text);
            AssignPassword(text);
            passwordSet_ = true;
        }
        return hr;
    } catch (...) {
        return E_ABORT;
    }
}

HRESULT T7zInArchive::OnSetSubArchiveName(const wchar_t* name) {
    // A null name is stored as empty text, while subArchiveNameGiven_ still records that the call
    // came.
    subArchiveName_ = name ? WideToUtf8(name, std::wcslen(name)) : std::string();
    subArchiveNameGiven_ = true;
    return S_OK;
}

// Volumes of a multi-volume set (name.part2.rar, name.z01) lie beside the opened file; the handler
// asks for the opened file's name and then for each further volume by name.
HRESULT T7zInArchive::OnVolumeProperty(PROPID id, PROPVARIANT* value) {
    if (!value) return E_INVALIDARG;
    value->vt = VT_EMPTY;
    // Only kpidName is answered, and only when an archive name is known and IsFirstSplitPart is
    // false for it. Otherwise VT_EMPTY with S_OK gives the handler no name.
    if (id != kpidName || archiveFileName_.empty() || IsFirstSplitPart(archiveFileName_)) return S_OK;
    value->bstrVal = AllocPlugInString(ExtractFileName(archiveFileName_));
    if (!value->bstrVal) return E_OUTOFMEMORY;
    // vt becomes VT_BSTR only after the allocation succeeded, so a failure leaves the value empty.
    value->vt = VT_BSTR;
    return S_OK;
}

HRESULT T7zInArchive::OnVolumeStream(const wchar_t* name, void** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    // S_FALSE tells the handler the volume is not available.
    if (!name || archiveFileName_.empty() || IsFirstSplitPart(archiveFileName_)) return S_FALSE;
    const std::string volume = WideToUtf8(name, std::wcslen(name));
    // Only a plain name beside the archive: the handler's text never leads elsewhere.
    if (volume.empty() || volume == "." || volume == ".." || volume.find('/') != std::string::npos) return S_FALSE;
    const std::string path = ExtractFilePath(archiveFileName_) + volume;
    if (!FileExists(path)) return S_FALSE;
    // Each volume path is recorded once, however often the handler asks for it.
    if (std::find(volumeFiles_.begin(), volumeFiles_.end(), path) == volumeFiles_.end()) volumeFiles_.push_back(path);
    try {
        // A volume that cannot be opened is reported like a missing one (S_FALSE), not as an
        // error.
        T7zStream* adapter = T7zStream::Create(std::make_shared<TOVFileStream>(path, TFileOpenMode::fmOpenRead));
        adapter->AddRef();
        *stream = adapter->InStream();
        return S_OK;
    } catch (...) {
        return S_FALSE;
    }
}
