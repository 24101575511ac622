#pragma once
// The archive reader: the one object through which the system looks into an archive. Created
// for one use; used by one thread at a time (separate readers may run on separate threads).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/guid.h"
#include "core/stream.h"
#include "platform/file_time.h"

class I7zArchiveReader;

// Callbacks: a result of 0 means success / go on; anything else is handed to the plug-in.
using T7zPasswordHandler = std::function<int32_t(void* sender, I7zArchiveReader& reader, std::string& password)>;
using T7zProgressHandler =
    std::function<int32_t(void* sender, I7zArchiveReader& reader, bool isTotal, uint64_t value)>;
// Leaving stream empty skips the item.
using T7zStreamProvider = std::function<int32_t(void* sender, I7zArchiveReader& reader, int32_t index,
                                                std::shared_ptr<TOVStream>& stream)>;

class I7zArchiveReader {
public:
    virtual ~I7zArchiveReader() = default;

    virtual int32_t ItemCount() = 0;
    virtual std::string ItemPath(int32_t index) = 0;  // "/" separated, UTF-8
    virtual std::string ItemName(int32_t index) = 0;
    virtual int64_t ItemSize(int32_t index) = 0;
    virtual TDateTime ItemCreateDate(int32_t index) = 0;
    virtual TDateTime ItemEditDate(int32_t index) = 0;
    virtual bool ItemIsFolder(int32_t index) = 0;
    virtual bool ItemIsEncrypted(int32_t index) = 0;
    virtual void* ArchiveHandler() = 0;  // the plug-in's IInArchive, owned by the reader
    virtual void SetFormatId(const TGUID& id) = 0;
    virtual TGUID FormatId() = 0;
    virtual bool AnyItemEncrypted() = 0;
    virtual void OpenFile(const std::string& fileName, const std::string& password, bool prompt) = 0;
    virtual void OpenStream(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt) = 0;
    virtual void CloseArchive() = 0;
    virtual void ExtractToStream(int32_t index, TOVStream& stream, bool test) = 0;
    virtual void ExtractItems(const std::vector<uint32_t>& indices, bool test, void* sender,
                              T7zStreamProvider provider) = 0;
    virtual void ExtractAll(bool test, void* sender, T7zStreamProvider provider) = 0;
    // An empty index list extracts every item.
    virtual void ExtractToFolder(const std::vector<uint32_t>& indices, const std::string& folder, bool keepPaths) = 0;
    virtual bool ExtractToStreamAsking(int32_t index, TOVStream& stream, bool prompt) = 0;
    // count -1 extracts every item; count 0 does nothing and answers false.
    virtual bool ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count, const std::string& folder,
                                       bool keepPaths, bool prompt) = 0;
    // Why the last extraction failed (empty after a success).
    virtual std::string LastExtractionError() const { return {}; }
    virtual void SetPasswordHandler(void* sender, T7zPasswordHandler handler) = 0;
    virtual std::string Password() = 0;
    virtual bool AssignPassword(const std::string& password) = 0;
    virtual void SetProgressHandler(void* sender, T7zProgressHandler handler) = 0;
    virtual int32_t IndexOfPath(const std::string& path) = 0;
};

using I7zArchiveReaderPtr = std::shared_ptr<I7zArchiveReader>;

// Binds the plug-in (raising EOV7zException when it cannot) and makes a reader for the handler.
I7zArchiveReaderPtr NewArchiveReader(const TGUID& formatId);
// The number of items of an archive file, or 0 on any error (never raises, never prompts).
int ArchiveItemCount(const std::string& fileName);
