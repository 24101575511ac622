// Extraction through the 7-Zip plug-in: items into streams, into streams a provider hands out,
// or tested; each item's failure with its reason; the password asked again when it was wrong.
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
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "platform/error_texts.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"

using namespace ov;
using namespace sevenzip;

// --- extraction ---

void T7zInArchive::RequireIndex(uint32_t index) {
    // Compared as int64_t, so no sign or width difference lets a bad index through. With
    // itemCount_ 3, index 3 throws.
    if (int64_t(index) >= int64_t(itemCount_))
        throw EOV7zException(FormatText("No item %u in the archive \"%s\"", index, archiveFileName_.c_str()));
}

TOVError T7zInArchive::PasswordError() const {
    // Wrong password only when one was set; otherwise the archive needs one that was never given.
    return passwordSet_ ? TOVError(TOVErrorKind::WrongPassword, kWrongPassword)
                        : TOVError(TOVErrorKind::PasswordRequired, kPasswordRequired);
}

TOVError T7zInArchive::ItemFailure(int32_t result, uint32_t index) {
    const std::string path = ItemPath(int32_t(index));
    switch (result) {
    case kResultWrongPassword: return PasswordError();
    case kResultUnexpectedEnd: return {TOVErrorKind::Truncated, FormatText("Cannot extract \"%s\": the archive is cut short", path.c_str())};
    case kResultDataError:
    case kResultCrcError:
        // Once a password was asked, a data or CRC error is reported as a password error rather
        // than as damage.
        if (passwordAsked_) return PasswordError();
        // In an archive cut short, the item whose data runs past the end is cut short too.
        if (cutShort_)
            return {TOVErrorKind::Truncated, FormatText("Cannot extract \"%s\": the archive is cut short", path.c_str())};
        return {TOVErrorKind::Damaged, FormatText("%s error in \"%s\"", result == kResultCrcError ? "CRC" : "Data", path.c_str())};
    case kResultUnsupportedMethod:
        // An unsupported method after an ask that got no password is reported as PasswordRequired.
        if (passwordAsked_ && !passwordSet_) return PasswordError();
        if (IsRarFormat(formatId_))
            return {TOVErrorKind::Unsupported,
                    FormatText("Cannot extract \"%s\": the archive plug-in has no RAR decompression codec", path.c_str())};
        return {TOVErrorKind::Unsupported, FormatText("Cannot extract \"%s\": unsupported compression method", path.c_str())};
    // Any other code, for example kResultEncryptedRarData (256), is reported as damage with its
    // number.
    default: return {TOVErrorKind::Damaged, FormatText("Cannot extract \"%s\" (error %d)", path.c_str(), int(result))};
    }
}

void T7zInArchive::RunExtract(const std::vector<uint32_t>& indices, bool all, bool test) {
    RequireHandler();
    if (!all)
        for (uint32_t index : indices) RequireIndex(index);
    // Per-run state is reset so that an earlier run's ask, failure or output error cannot decide
    // this run's outcome.
    passwordAsked_ = false;
    failedResult_ = kResultOk;
    outputError_.clear();
    std::vector<uint32_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());  // the plug-in needs them ascending
    // Duplicates are dropped after sorting: {5, 2, 5} becomes {2, 5}.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const HRESULT hr = CallPlugInExtract(sorted, all, test);
    // The checks run in this order, so a missing password outranks an output error, which outranks
    // a cancel and any other failing code.
    if (hr == S_FALSE && passwordAsked_) throw EOV7zException(kPasswordRequired, TOVErrorKind::PasswordRequired);
    if (!outputError_.empty()) throw EOV7zException(outputError_, TOVErrorKind::InputOutput);
    if (hr == E_ABORT) throw EOV7zException(SystemErrorText(hr), TOVErrorKind::Cancelled);
    if (hr != S_OK) throw EOV7zException(SystemErrorText(hr));
    // An item that did not decode is a failure, never a silent success.
    if (failedResult_ != kResultOk) throw EOV7zException(ItemFailure(failedResult_, failedIndex_));
}

HRESULT T7zInArchive::CallPlugInExtract(const std::vector<uint32_t>& sorted, bool all, bool test) {
    ++g_extractCalls;
    // With all set, a null list and count 0xFFFFFFFF ask for every item. A test flag of 1 decodes
    // without writing, and extractFace_ receives the calls back.
    return CallSlot<HRESULT>(handler_, kExtract, all ? nullptr : sorted.data(), all ? 0xFFFFFFFFu : uint32_t(sorted.size()),
                             int32_t(test ? 1 : 0), static_cast<void*>(&extractFace_));
}

void T7zInArchive::ExtractToStream(int32_t index, TOVStream& stream, bool test) {
    RequireHandler();
    targetStream_ = &stream;
    // Clears targetStream_ on every exit, throws included, so a later extraction never writes into
    // this stream.
    struct Reset {
        T7zInArchive* self;
        ~Reset() { self->targetStream_ = nullptr; }
    } reset{this};
    // Checked here because RunExtract takes uint32_t, where -1 would become 0xFFFFFFFF.
    if (index < 0)
        throw EOV7zException(FormatText("No item %d in the archive \"%s\"", int(index), archiveFileName_.c_str()));
    RunExtract({uint32_t(index)}, false, test);
}

void T7zInArchive::ExtractWithProvider(const std::vector<uint32_t>& indices, bool all, bool test, void* sender,
                                       T7zStreamProvider provider) {
    RequireHandler();
    providerSender_ = sender;
    streamProvider_ = std::move(provider);
    // Clears the provider on every exit so later runs do not call it.
    struct Reset {
        T7zInArchive* self;
        ~Reset() {
            self->streamProvider_ = nullptr;
            self->providerSender_ = nullptr;
        }
    } reset{this};
    RunExtract(indices, all, test);
}

void T7zInArchive::ExtractItems(const std::vector<uint32_t>& indices, bool test, void* sender, T7zStreamProvider provider) {
    ExtractWithProvider(indices, false, test, sender, std::move(provider));
}

void T7zInArchive::ExtractAll(bool test, void* sender, T7zStreamProvider provider) {
    // An empty list with all set extracts every item.
    ExtractWithProvider({}, true, test, sender, std::move(provider));
}

bool T7zInArchive::PasswordLoop(const std::function<void()>& extract, const std::function<bool()>& succeeded,
                                bool prompt) {
    // The program's one retry policy: the last good password first, then (prompt) the user.
    TOVError failure;
    try {
        // RunWithArchivePassword calls the lambda with each candidate password. AssignPassword
        // runs only when the candidate differs from the current one.
        RunWithArchivePassword(archiveFileName_, password_, {TOVPasswordAsk::Explicit, prompt, true},
                               [&](const std::string& password) {
                                   if (password != password_) AssignPassword(password);
                                   extract();
                                   // The password is remembered as the last good one only when the
                                   // caller's check says the attempt succeeded.
                                   if (succeeded()) SetLastGoodPassword(password_);
                               });
    } catch (const EOVException& error) {
        // With no exception the failure stays default, so lastExtractionError_ is cleared and true
        // is returned.
        failure = error.Error();
    }
    lastExtractionError_ = failure;
    return !failure.Failed();
}

bool T7zInArchive::ExtractToStreamAsking(int32_t index, TOVStream& stream, bool prompt) {
    try {
        RequireHandler();
        // A bad index is reported through lastExtractionError_ as Damaged, not thrown.
        if (index < 0 || index >= ItemCount()) {
            lastExtractionError_ = {TOVErrorKind::Damaged, FormatText("No item %d in the archive \"%s\"", int(index), archiveFileName_.c_str())};
            return false;
        }
    } catch (const EOVException& error) {
        lastExtractionError_ = error.Error();
        return false;
    }
    // Every attempt starts where the first did: what a wrong password wrote is dropped.
    const int64_t start = stream.Position();
    return PasswordLoop(
        [&] {
            // Undoes an earlier attempt's output. With start 100 and 40 bytes written, the
            // position 140 goes back to 100 and the size is cut to 100.
            if (stream.Position() != start) {
                stream.Seek(start, TSeekOrigin::soBeginning);
                stream.SetSize(start);
            }
            ExtractToStream(index, stream, false);
        },
        [&] { return stream.Position() != start; }, prompt);
}

bool T7zInArchive::ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count, const std::string& folder,
                                         const TOVFolderExtractionOptions& options, bool prompt) {
    lastFolderReport_ = {};
    std::vector<uint32_t> chosen;
    // When ChosenItems fails, false is returned without extracting.
    if (!ChosenItems(indices, count, chosen)) return false;
    // Every completed folder extraction counts as success. Each attempt gets the previous report
    // and replaces it with its result.
    return PasswordLoop([&] { lastFolderReport_ = ExtractToFolder(chosen, folder, options, &lastFolderReport_); }, [] { return true; },
                        prompt);
}
