#pragma once
// TOVArchiveCatalog: an archive file opened once. Its item table is read once into compact
// storage; items are found by exact path through a hash; each folder knows its children; items
// are extracted through a small pool of plug-in handles, one per thread at a time, so several
// threads can read one archive side by side. Any thread: the table never changes after opening,
// and the catalogue's lock (pool, password) is never held while the plug-in works.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/guid.h"
#include "platform/error_kind.h"
#include "core/stream.h"
#include "platform/file_time.h"

struct TOVCatalogChild {
    std::string Name;
    int32_t Index = -1;  // the item; -1 for a folder known only from deeper item paths
    bool IsFolder = false;
};

class TOVArchiveCatalog : public std::enable_shared_from_this<TOVArchiveCatalog> {
public:
    // The catalogue of an archive file, shared by every user while the file is unchanged on disk
    // (same path, size and modification time); a rewritten file is opened afresh. A byte-split
    // set is opened through its first part (name.7z.001). An archive inside an archive
    // ("outer.zip/inner.7z", to a depth of kMaxArchiveDepth) is read from a copy of its item,
    // in memory up to the entry cap and else in a private file, unnamed, made once and gone with
    // the catalogue; it counts as changed when its outermost file has. Raises EOV7zException when the file is no archive, the plug-in is missing, or the list
    // of names needs a password not given.
    static std::shared_ptr<TOVArchiveCatalog> Open(const std::string& fileName, const std::string& password = {});
    // Forgets every remembered catalogue (those in use stay alive with their users).
    static void ForgetAll();

    ~TOVArchiveCatalog();
    TOVArchiveCatalog(const TOVArchiveCatalog&) = delete;
    TOVArchiveCatalog& operator=(const TOVArchiveCatalog&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Where readers open the archive: its file, or the private copy of an archive inside another
    // (good while the catalogue lives).
    const std::string& ReadPath() const { return inside_.copy ? inside_.copyPath : fileName_; }
    // The file as it was when the catalogue was opened (device, inode, size, modification time).
    struct TFileIdentity {
        uint64_t Device = 0, Inode = 0;
        int64_t Size = 0, ModifiedNs = 0;
    };
    const TFileIdentity& OpenedFile() const { return openedFile_; }
    // The file on disk is no longer the one read (rewritten, replaced or gone): its item numbers
    // may name other items now. Only catalogues of files can change.
    bool ChangedOnDisk() const;
    // What the user is told when it has (nothing is read through this catalogue then).
    std::string ChangedOnDiskMessage() const;
    TGUID FormatId() const { return formatId_; }

    // The item table. An index out of range reads as absent: empty path, size 0, no date. Paths
    // are in the form extraction writes them: no empty, "." or ".." parts, no leading "/".
    int32_t Count() const { return int32_t(items_.size()); }
    bool IsValidIndex(int32_t index) const { return index >= 0 && index < Count(); }
    std::string_view ItemPath(int32_t index) const;
    std::string_view ItemName(int32_t index) const;
    int64_t ItemSize(int32_t index) const;
    bool ItemIsFolder(int32_t index) const;
    // A file whose name has an archive extension (an archive inside the archive).
    bool ItemIsArchiveByName(int32_t index) const;
    bool ItemIsEncrypted(int32_t index) const;
    // The CRC-32 the archive stores for the item; false when it stores none.
    bool ItemCRC(int32_t index, uint32_t& crc) const;
    TDateTime ItemCreateDate(int32_t index) const;
    TDateTime ItemEditDate(int32_t index) const;
    bool AnyItemEncrypted() const { return anyEncrypted_; }
    // Items share compressed blocks: read many in one ExtractBatch, never one by one.
    bool IsSolid() const { return solid_; }
    // Why the listing may be incomplete (the archive is damaged); empty when it was read whole.
    const std::string& Damage() const { return damage_; }

    // The item stored under path (one leading "/" ignored unless an item is stored with it): the
    // exact path first; another letter case answers only when no item has the exact path. -1 when none.
    int32_t IndexOfPath(std::string_view path) const;
    // The direct children of an inner folder ("" or "/" for the root), in archive order; folders
    // that have no item of their own but lie on deeper item paths come first, by name.
    std::vector<TOVCatalogChild> Children(std::string_view folder) const;
    // The names of an inner folder's sub-folders (folder items and folders known only from
    // deeper paths alike), unsorted; empty for a folder that does not exist.
    std::vector<std::string> SubfolderNames(std::string_view folder) const;
    bool HasSubfolders(std::string_view folder) const;

    // The password the catalogue's handles extract with. Every new password starts a new
    // generation; a load that failed for want of one remembers the generation it tried.
    std::string Password() const;
    uint64_t PasswordGeneration() const;
    void SetPassword(const std::string& password);
    // A password the user gave after a read failed under failedGeneration; ignored when another
    // was set meanwhile (two prompts answered for one failure).
    void SetPasswordAfter(uint64_t failedGeneration, const std::string& password);

    // One item into a stream, with the catalogue's password; the last password that worked for
    // any archive is tried too. Nobody is asked: a missing password is a PasswordRequired or
    // WrongPassword failure (RunWithCatalogPassword gets one and runs the read again).
    [[nodiscard]] TOVError ExtractItem(int32_t index, TOVStream& target);
    // The first bytes of an item (all of it when it is shorter), for telling its kind by its
    // content: the extraction stops once they are there, so a stored or non-solid item is not
    // read further. Empty when not even those could be read (a password wanted, damaged data).
    std::vector<uint8_t> ExtractHead(int32_t index, int64_t bytes);

    // Many items through one extraction in archive order, so that a solid block is decoded once.
    // Each item reaches the consumer (on the calling thread) as soon as it is complete, with its
    // bytes or, when it failed, with null and the reason; items that the call never reached
    // (cancelled, or the extraction broke off) follow with the reason. Answers false when
    // cancelled through cancel. Memory holds one item at a time, not the batch, and never more
    // than the entry cap of it: a larger item comes as a private temporary copy.
    using TItemConsumer = std::function<void(int32_t index, std::unique_ptr<TOVStream> data, const TOVError& error)>;
    [[nodiscard]] bool ExtractBatch(std::vector<int32_t> indices, const TItemConsumer& consumer,
                      const std::atomic<bool>* cancel = nullptr);

    // A plug-in handle lent to one thread; it goes back to the pool when the lease ends.
    class THandle {
    public:
        THandle(std::shared_ptr<TOVArchiveCatalog> owner, I7zArchiveReaderPtr reader);
        ~THandle();
        THandle(THandle&&) = default;
        THandle& operator=(THandle&&) = delete;
        I7zArchiveReader& Reader() const;

    private:
        std::shared_ptr<TOVArchiveCatalog> owner_;
        I7zArchiveReaderPtr reader_;
    };
    THandle AcquireHandle();
    // Bytes the item table holds beyond the path text: the items and the path hash (the folder
    // index and the other-case hash are built on first use and not counted).
    size_t TableMemory() const;

    // Handles waiting in the pool: up to kMaxIdleHandles while threads read side by side, one
    // once nobody reads (the others are closed: each holds the plug-in's own copy of the list).
    int IdleHandles() const;
    static constexpr int kMaxIdleHandles = 4;

private:
    struct TItem {
        uint64_t pathStart = 0;
        uint32_t pathLength = 0;
        uint32_t nameOffset = 0;  // where the last path element begins
        int64_t size = 0;
        uint64_t createTime = 0;  // UTC file times, converted when read
        uint64_t editTime = 0;
        uint32_t crc = 0;
        bool hasCRC = false;
        bool isFolder = false;
        bool isEncrypted = false;
        bool isArchiveByName = false;
    };
    struct TFolder;
    struct TFolderIndex;
    class TPathHash;

    // An archive inside another: the catalogue it is an item of, and its private copy.
    struct TInside {
        std::shared_ptr<TOVArchiveCatalog> parent;
        std::unique_ptr<TOVStream> copy;
        std::string copyPath;  // where the readers open the copy
    };
    TOVArchiveCatalog(std::string fileName, const std::string& password, TInside inside = {});
    // archive_catalog_nested.cpp: the catalogue that fileName is an item of (null when it names no
    // archive inside an archive), and the item's path in it.
    static std::shared_ptr<TOVArchiveCatalog> OpenParent(const std::string& fileName, std::string& item);
    static TInside CopyOf(std::shared_ptr<TOVArchiveCatalog> parent, const std::string& item, const std::string& fileName);
    void ReadTable(I7zArchiveReader& reader);
    void NoteFolderIfNamedLikeArchive(std::string_view path) const;
    I7zArchiveReaderPtr OpenReader() const;
    void GiveBack(I7zArchiveReaderPtr reader);
    const TFolderIndex& Folders() const;
    const TPathHash& CaselessPaths() const;
    void NotePasswordThatWorked(const std::string& password);
    TOVError CannotExtract(int32_t index) const;
    TOVError ExtractPass(const std::vector<uint32_t>& wanted, std::vector<bool>& delivered, bool& progressed,
                            const TItemConsumer& consumer, const std::atomic<bool>* cancel);

    std::string fileName_;
    TInside inside_;
    int depth_ = 1;  // 1: a file on disk; 2: an archive inside one, and so on
    TFileIdentity openedFile_;
    TGUID formatId_;
    std::string paths_;  // every item path, back to back
    std::vector<TItem> items_;
    std::unique_ptr<TPathHash> exactPaths_;
    bool anyEncrypted_ = false;
    bool solid_ = false;
    std::string damage_;

    mutable std::once_flag foldersOnce_, caselessOnce_;
    mutable std::unique_ptr<TFolderIndex> folders_;
    mutable std::unique_ptr<TPathHash> caselessPaths_;

    mutable std::mutex lock_;  // guards what follows
    std::vector<I7zArchiveReaderPtr> idle_;
    int lent_ = 0;
    std::string password_;
    uint64_t passwordGeneration_ = 0;
};

// Where one item's bytes are gathered: memory up to the entry cap (writes beyond it fail: a
// header that understated the size), a private temporary copy when the declared size is over it.
// With picturesOnly, a copy whose first 64 KB may begin no picture takes no more bytes. Null with
// the reason when no copy can be made.
std::unique_ptr<TOVStream> NewItemHolder(int64_t declaredSize, TOVError& error, bool picturesOnly = false);
// What a holder gathered, as a stream of its own read from the start; the holder is left spent.
// Null when it cannot be read, or when it let the item go as no picture (why says so then).
std::unique_ptr<TOVStream> TakeItemBytes(TOVStream& holder, TOVError* why = nullptr);
