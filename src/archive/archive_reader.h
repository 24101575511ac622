#pragma once
// The archive reader: the one object through which the system looks into an archive. Created
// for one use; used by one thread at a time (separate readers may run on separate threads).
// Two back ends implement it: 7-Zip's plug-in (seven_zip_reader.h) and libarchive
// (libarchive_reader.h); OpenArchiveReader chooses between them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/folder_extraction.h"
#include "archive/guid.h"
#include "platform/error_kind.h"
#include "core/stream.h"
#include "platform/file_time.h"

class I7zArchiveReader;

// Callbacks: a result of 0 means success / go on; anything else is handed to the plug-in.
using T7zPasswordHandler = std::function<int32_t(void* sender, I7zArchiveReader& reader, std::string& password)>;
using T7zProgressHandler =
    std::function<int32_t(void* sender, I7zArchiveReader& reader, bool isTotal, uint64_t value)>;
// Leaving stream empty skips the item. Folder items are offered too (their stream is ignored).
using T7zStreamProvider = std::function<int32_t(void* sender, I7zArchiveReader& reader, int32_t index,
                                                std::shared_ptr<TOVStream>& stream)>;

class I7zArchiveReader {
public:
    virtual ~I7zArchiveReader() = default;

    virtual int32_t ItemCount() = 0;
    virtual std::string ItemPath(int32_t index) = 0;  // "/" separated, UTF-8
    virtual std::string ItemName(int32_t index);
    virtual int64_t ItemSize(int32_t index) = 0;
    // Whether the archive states the item's size (a bare bzip2 stream does not): what an
    // extraction writes is checked against a stated size.
    virtual bool ItemSizeKnown(int32_t index) = 0;
    // An item's date as stored (a UTC file time; 0 when absent).
    virtual uint64_t ItemFileTime(int32_t index, bool creation) = 0;
    TDateTime ItemCreateDate(int32_t index);
    TDateTime ItemEditDate(int32_t index);
    virtual bool ItemIsFolder(int32_t index) = 0;
    // A hard link whose data the back end does not give (the plug-in gives none for a tar's hard
    // links): the earlier item whose data it has. -1 for every other item.
    virtual int32_t ItemHardLinkTarget(int32_t) { return -1; }
    virtual bool ItemIsEncrypted(int32_t index) = 0;
    // The CRC-32 the archive stores for the item's data; false when it stores none.
    virtual bool ItemCRC(int32_t, uint32_t&) { return false; }
    // The item's POSIX permission bits as stored (07777), when the archive keeps them.
    virtual bool ItemPosixMode(int32_t, uint32_t&) { return false; }
    // The files the open archive is read from (the archive, its volumes or parts); none for a stream.
    virtual std::vector<std::string> SourceFiles() { return {}; }
    // Why the listing may be incomplete (the archive is cut short or its headers are damaged);
    // empty when the back end read it all.
    virtual std::string Damage() { return {}; }
    virtual void SetFormatId(const TGUID& id) = 0;
    virtual TGUID FormatId() = 0;
    bool AnyItemEncrypted();
    // Whether items share compressed blocks (a solid 7z or RAR, a compressed tar): one item then
    // costs the decoding of its block up to it.
    virtual bool ArchiveIsSolid() = 0;
    virtual void OpenFile(const std::string& fileName, const std::string& password, bool prompt) = 0;
    virtual void OpenStream(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt) = 0;
    virtual void CloseArchive() = 0;
    virtual void ExtractToStream(int32_t index, TOVStream& stream, bool test) = 0;
    virtual void ExtractItems(const std::vector<uint32_t>& indices, bool test, void* sender,
                              T7zStreamProvider provider) = 0;
    virtual void ExtractAll(bool test, void* sender, T7zStreamProvider provider) = 0;
    // Into a folder (an empty index list extracts every item); raises EOV7zException with the
    // first item's failure once every item was tried, the report of what was done before it going
    // to partial. See folder_extraction.h.
    TOVFolderExtractionReport ExtractToFolder(const std::vector<uint32_t>& indices, const std::string& folder,
                                              const TOVFolderExtractionOptions& options,
                                              TOVFolderExtractionReport* partial = nullptr);
    void ExtractToFolder(const std::vector<uint32_t>& indices, const std::string& folder, bool keepPaths);
    [[nodiscard]] virtual bool ExtractToStreamAsking(int32_t index, TOVStream& stream, bool prompt) = 0;
    // count -1 extracts every item; count 0 does nothing and answers false.
    [[nodiscard]] virtual bool ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count, const std::string& folder,
                                       const TOVFolderExtractionOptions& options, bool prompt) = 0;
    [[nodiscard]] bool ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count, const std::string& folder,
                               bool keepPaths, bool prompt);
    // The first count of indices (every item for -1); false when that chooses nothing.
    static bool ChosenItems(const std::vector<uint32_t>& indices, int32_t count, std::vector<uint32_t>& chosen);
    // Why the last asking extraction failed (empty after a success).
    virtual TOVError LastExtractionError() const = 0;
    // What the last asking extraction to a folder renamed and skipped.
    virtual TOVFolderExtractionReport LastFolderReport() const = 0;
    // Called after each extracted item with its result (0: complete), before the extraction
    // call returns; batch consumers take each item as soon as it is done.
    using TItemDoneHandler = std::function<void(uint32_t index, int32_t result)>;
    virtual void SetItemDoneHandler(TItemDoneHandler handler) = 0;
    // Why an item failed, for a result other than 0.
    virtual TOVError ItemFailure(int32_t result, uint32_t index) = 0;
    virtual void SetPasswordHandler(void* sender, T7zPasswordHandler handler) = 0;
    virtual std::string Password() = 0;
    virtual bool AssignPassword(const std::string& password) = 0;
    virtual void SetProgressHandler(void* sender, T7zProgressHandler handler) = 0;
    // The exact path first (names differ by case on this file system); another case only without one.
    int32_t IndexOfPath(const std::string& path);
};

using I7zArchiveReaderPtr = std::shared_ptr<I7zArchiveReader>;

// A plug-in reader for the handler (binds the plug-in, raising EOV7zException when it cannot).
I7zArchiveReaderPtr NewArchiveReader(const TGUID& formatId);
// Makes and opens the reader for an archive: the plug-in's, or libarchive's for what the plug-in
// cannot read here (RAR data without its RAR codec, a RAR it refuses, compressed tars). formatId
// is the kind the name suggests; the content may decide otherwise. Raises EOV7zException.
I7zArchiveReaderPtr OpenArchiveReader(const std::string& fileName, const TGUID& formatId, const std::string& password,
                                      bool prompt);
I7zArchiveReaderPtr OpenArchiveReader(const std::string& fileName, const std::string& password, bool prompt);
// A stream's kind is told by its content (formatId: the kind to try first; null: a zip).
I7zArchiveReaderPtr OpenArchiveReader(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt,
                                      const TGUID& formatId = TGUID{});
// The number of items of an archive file, or 0 on any error (never raises, never prompts).
int ArchiveItemCount(const std::string& fileName);
