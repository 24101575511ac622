#pragma once
// T7zInArchive: the archive reader over one plug-in handler, and the callbacks the plug-in calls
// back into. Used by one thread at a time; every callback runs on that thread.
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/com_object.h"
#include "archive/lzh_names.h"
#include "archive/password_retry.h"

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
    bool ItemSizeKnown(int32_t index) override;
    uint64_t ItemFileTime(int32_t index, bool creation) override;
    bool ItemIsFolder(int32_t index) override;
    int32_t ItemHardLinkTarget(int32_t index) override;
    bool ItemIsEncrypted(int32_t index) override;
    bool ItemCRC(int32_t index, uint32_t& crc) override;
    bool ItemPosixMode(int32_t index, uint32_t& mode) override;
    std::vector<std::string> SourceFiles() override;
    std::string Damage() override;
    void* ArchiveHandler();  // the plug-in's IInArchive, owned by the reader
    void SetFormatId(const TGUID& id) override { formatId_ = id; }
    TGUID FormatId() override { return formatId_; }
    bool ArchiveIsSolid() override;
    void OpenFile(const std::string& fileName, const std::string& password, bool prompt) override;
    void OpenStream(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt) override;
    void CloseArchive() override;
    void ExtractToStream(int32_t index, TOVStream& stream, bool test) override;
    void ExtractItems(const std::vector<uint32_t>& indices, bool test, void* sender, T7zStreamProvider provider) override;
    void ExtractAll(bool test, void* sender, T7zStreamProvider provider) override;
    bool ExtractToStreamAsking(int32_t index, TOVStream& stream, bool prompt) override;
    using I7zArchiveReader::ExtractToFolderAsking;
    bool ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count, const std::string& folder,
                               const TOVFolderExtractionOptions& options, bool prompt) override;
    void SetPasswordHandler(void* sender, T7zPasswordHandler handler) override;
    std::string Password() override { return password_; }
    bool AssignPassword(const std::string& password) override;
    void SetProgressHandler(void* sender, T7zProgressHandler handler) override;
    void SetItemDoneHandler(TItemDoneHandler handler) override { itemDone_ = std::move(handler); }
    TOVError LastExtractionError() const override { return lastExtractionError_; }
    TOVFolderExtractionReport LastFolderReport() const override { return lastFolderReport_; }
    TOVError ItemFailure(int32_t result, uint32_t index) override;
    TOVError PasswordError() const;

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
    void RequireHandler();
    void ReleaseHandler();
    static void DecodeOnOneThread(void* handler);
    HRESULT OpenWith(const TGUID& formatId, T7zStream& stream);
    HRESULT TryOtherHandlers(T7zStream& stream);
    void RequireIndex(uint32_t index);
    void FindHardLinks();
    void RunExtract(const std::vector<uint32_t>& indices, bool all, bool test);
    void ExtractWithProvider(const std::vector<uint32_t>& indices, bool all, bool test, void* sender,
                             T7zStreamProvider provider);
    bool PasswordLoop(const std::function<void()>& extract, const std::function<bool()>& succeeded, bool prompt);
    HRESULT CallPlugInExtract(const std::vector<uint32_t>& sorted, bool all, bool test);

    TGUID formatId_;
    std::string archiveFileName_;
    std::vector<std::string> volumeFiles_;  // the further volumes the handler opened
    void* handler_ = nullptr;
    int32_t itemCount_ = 0;  // of the open archive; indices at or past it never reach the plug-in
    bool passwordAsked_ = false;
    void* passwordSender_ = nullptr;
    T7zPasswordHandler passwordHandler_;
    void* progressSender_ = nullptr;
    T7zProgressHandler progressHandler_;
    void* providerSender_ = nullptr;
    T7zStreamProvider streamProvider_;
    TOVStream* targetStream_ = nullptr;
    bool passwordSet_ = false;
    bool cutShort_ = false;  // the handler found the archive cut short
    std::string password_;
    std::vector<TLzhUnicodeName> lzhNames_;
    std::unordered_map<int32_t, int32_t> hardLinks_;  // a tar's hard links: the item with their data  // per item of an LZH archive that stores UTF-16 names
    bool subArchiveNameGiven_ = false;
    std::string subArchiveName_;

    // Per extraction: the item being written and the first item that failed.
    uint32_t currentIndex_ = 0;
    int32_t currentAskMode_ = 0;
    TItemDoneHandler itemDone_;
    int32_t failedResult_ = 0;
    uint32_t failedIndex_ = 0;
    std::string outputError_;
    TOVError lastExtractionError_;
    TOVFolderExtractionReport lastFolderReport_;

    TComFace openFace_, volumeFace_, subNameFace_, passwordFace_, extractFace_;
};

// The texts that end an extraction for want of the right password.
extern const char* const kPasswordRequired;
extern const char* const kWrongPassword;
// How many extraction calls went to the plug-in in this process (for tests of batching).
uint64_t PlugInExtractCalls();
