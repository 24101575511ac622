#pragma once
// T7zInArchive: the archive reader over one plug-in handler, and the callbacks the plug-in calls
// back into. Used by one thread at a time; every callback runs on that thread.
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/safe_output_path.h"
#include "archive/com_object.h"
#include "archive/libarchive_pass.h"
#include "archive/lzh_names.h"

class T7zStream;

class T7zInArchive final : public TComObject, public I7zArchiveReader {
public:
    // Binds the plug-in and checks its exports; raises EOV7zException.
    static I7zArchiveReaderPtr Create();

    TComFace* FaceFor(const TGUID& iid) override;

    int32_t ItemCount() override;
    std::string ItemPath(int32_t index) override;
    std::string ItemName(int32_t index) override;
    int64_t ItemSize(int32_t index) override;
    TDateTime ItemCreateDate(int32_t index) override;
    TDateTime ItemEditDate(int32_t index) override;
    bool ItemIsFolder(int32_t index) override;
    bool ItemIsEncrypted(int32_t index) override;
    void* ArchiveHandler() override;
    void SetFormatId(const TGUID& id) override { formatId_ = id; }
    TGUID FormatId() override { return formatId_; }
    bool AnyItemEncrypted() override;
    void OpenFile(const std::string& fileName, const std::string& password, bool prompt) override;
    void OpenStream(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt) override;
    void CloseArchive() override;
    void ExtractToStream(int32_t index, TOVStream& stream, bool test) override;
    void ExtractItems(const std::vector<uint32_t>& indices, bool test, void* sender, T7zStreamProvider provider) override;
    void ExtractAll(bool test, void* sender, T7zStreamProvider provider) override;
    void ExtractToFolder(const std::vector<uint32_t>& indices, const std::string& folder, bool keepPaths) override;
    bool ExtractToStreamAsking(int32_t index, TOVStream& stream, bool prompt) override;
    bool ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count, const std::string& folder,
                               bool keepPaths, bool prompt) override;
    void SetPasswordHandler(void* sender, T7zPasswordHandler handler) override;
    std::string Password() override { return password_; }
    bool AssignPassword(const std::string& password) override;
    void SetProgressHandler(void* sender, T7zProgressHandler handler) override;
    int32_t IndexOfPath(const std::string& path) override;

    // Called after each extracted item with the plug-in's per-item result (0: complete), before
    // the extraction call returns; batch consumers take each item as soon as it is done.
    using TItemDoneHandler = std::function<void(uint32_t index, int32_t result)>;
    void SetItemDoneHandler(TItemDoneHandler handler) { itemDone_ = std::move(handler); }
    // Whether items share compressed blocks (a solid 7z or RAR): one item then costs the decoding
    // of its block up to it.
    bool ArchiveIsSolid();
    // An item's date as the plug-in stores it (a UTC file time; 0 when absent).
    uint64_t ItemFileTime(int32_t index, bool creation);
    // Why the last asking extraction answered false (empty after success).
    std::string LastExtractionError() const override { return lastExtractionError_; }
    // Why an item failed, for a per-item result other than 0.
    std::string ItemFailureText(int32_t result, uint32_t index);

    // Plug-in callbacks.
    HRESULT OnSetTotal(uint64_t total);
    HRESULT OnSetCompleted(const uint64_t* completed);
    HRESULT OnGetStream(uint32_t index, void** outStream, int32_t askMode);
    HRESULT OnSetOperationResult(int32_t result);
    HRESULT OnCryptoGetTextPassword(BSTR* password);
    HRESULT OnSetSubArchiveName(const wchar_t* name);
    HRESULT OnVolumeProperty(PROPID id, PROPVARIANT* value);
    HRESULT OnVolumeStream(const wchar_t* name, void** stream);

private:
    T7zInArchive();
    ~T7zInArchive() override;

    HRESULT GetProperty(int32_t index, PROPID id, TPropVariant& value);
    TDateTime ItemDate(int32_t index, PROPID id);
    void RequireHandler();
    void ReleaseHandler();
    HRESULT OpenWith(const TGUID& formatId, T7zStream& stream);
    HRESULT TryOtherHandlers(T7zStream& stream);
    void RequireIndex(uint32_t index);
    bool IsValidTableIndex(int32_t index) const { return index >= 0 && size_t(index) < table_.size(); }
    void RunExtract(const std::vector<uint32_t>& indices, bool all, bool test);
    void ExtractWithProvider(const std::vector<uint32_t>& indices, bool all, bool test, void* sender,
                             T7zStreamProvider provider);
    bool PasswordLoop(const std::function<void()>& extract, const std::function<bool()>& succeeded, bool prompt);
    HRESULT CreateOutputFile(uint32_t index, void** outStream);
    HRESULT CallPlugInExtract(const std::vector<uint32_t>& sorted, bool all, bool test);

    // The libarchive back end (seven_zip_reader_libarchive.cpp): RAR data when the plug-in has no
    // RAR codec, and compressed tars, whose item table then comes from libarchive as well.
    bool ListWithLibArchive();
    bool DataFromLibArchive() const;
    HRESULT RunLibArchiveExtract(const std::vector<uint32_t>& sorted, bool test);
    HRESULT ExtractLibArchiveEntry(TLibArchivePass& pass, const TLibArchiveEntry& entry, uint32_t index, bool test,
                                   uint64_t& done);
    int32_t MatchPlugInItem(const TLibArchiveEntry& entry, int32_t& cursor);

    TGUID formatId_;
    std::string archiveFileName_;
    void* handler_ = nullptr;
    int32_t itemCount_ = 0;  // of the open archive; indices at or past it never reach the plug-in
    bool passwordAsked_ = false;
    void* passwordSender_ = nullptr;
    T7zPasswordHandler passwordHandler_;
    void* progressSender_ = nullptr;
    T7zProgressHandler progressHandler_;
    void* providerSender_ = nullptr;
    T7zStreamProvider streamProvider_;
    std::string destinationFolder_;
    bool keepPaths_ = true;
    TOVStream* targetStream_ = nullptr;
    bool passwordSet_ = false;
    std::string password_;
    std::shared_ptr<TOVStream> source_;  // the archive's bytes, for the libarchive back end
    std::vector<TLibArchiveEntry> table_;  // the item table when libarchive lists the archive
    bool ownTable_ = false;
    std::vector<TLzhUnicodeName> lzhNames_;  // per item of an LZH archive that stores UTF-16 names
    bool subArchiveNameGiven_ = false;
    std::string subArchiveName_;

    // Per extraction: the item being written and the first item that failed.
    uint32_t currentIndex_ = 0;
    int32_t currentAskMode_ = 0;
    TItemDoneHandler itemDone_;
    int32_t failedResult_ = 0;
    uint32_t failedIndex_ = 0;
    std::string outputError_;
    std::unique_ptr<TOVPendingFile> pendingFile_;  // the item being written to a folder
    std::string lastExtractionError_;

    TComFace openFace_, volumeFace_, subNameFace_, passwordFace_, extractFace_;
};

// The texts that end an extraction for want of the right password.
extern const char* const kPasswordRequired;
extern const char* const kWrongPassword;
// How many extraction calls went to the plug-in in this process (for tests of batching).
uint64_t PlugInExtractCalls();
// The process-wide last good password (guarded: readers run on several threads).
std::string LastGoodPassword();
void SetLastGoodPassword(const std::string& password);
