#pragma once
// TLibArchiveReader: the archive reader over libarchive, for what the plug-in cannot read here:
// RAR data when the plug-in has no RAR codec (or refuses the archive), multi-volume RAR sets, and
// tars inside gzip, bzip2 or xz. It lists the archive itself in one pass; every extraction is
// one forward pass that stops after the last item wanted. libarchive checks each item's stored
// CRC or BLAKE2 as it decodes; an item that ends before its listed size fails. Encrypted RAR
// data fails with a clear message (libarchive decrypts none). Used by one thread at a time.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/libarchive_pass.h"

class TLibArchiveReader final : public I7zArchiveReader {
public:
    explicit TLibArchiveReader(TLibArchivePass::TKind kind);

    int32_t ItemCount() override;
    std::string ItemPath(int32_t index) override;
    int64_t ItemSize(int32_t index) override;
    bool ItemSizeKnown(int32_t index) override;
    uint64_t ItemFileTime(int32_t index, bool creation) override;
    bool ItemIsFolder(int32_t index) override;
    bool ItemIsEncrypted(int32_t index) override;
    bool ItemPosixMode(int32_t index, uint32_t& mode) override;
    std::vector<std::string> SourceFiles() override;
    std::string Damage() override { return damage_; }
    void SetFormatId(const TGUID&) override {}
    TGUID FormatId() override;
    bool ArchiveIsSolid() override { return true; }  // a pass decodes everything before an item
    // Raises EOV7zException when libarchive does not read the data as this kind (or reads not
    // even one item of it). A RAR file's further volumes are found beside it by name.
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
    TOVError LastExtractionError() const override { return lastError_; }
    TOVFolderExtractionReport LastFolderReport() const override { return lastReport_; }
    void SetItemDoneHandler(TItemDoneHandler handler) override { itemDone_ = std::move(handler); }
    TOVError ItemFailure(int32_t result, uint32_t index) override;
    void SetPasswordHandler(void*, T7zPasswordHandler) override {}
    std::string Password() override { return password_; }
    bool AssignPassword(const std::string& password) override;
    void SetProgressHandler(void* sender, T7zProgressHandler handler) override;

    // libarchive does not tell every encrypted RAR 5 item: the plug-in's listing does.
    void MarkEncrypted(const std::set<std::string>& paths);
    // The volumes read, in order (one for a single file or a stream).
    const std::vector<std::string>& Volumes() const { return volumes_; }

private:
    struct TItem {
        TLibArchiveEntry entry;
        int32_t dataOf = -1;  // a hard link: the item whose data it shares
    };
    std::unique_ptr<TLibArchivePass> StartPass();
    void List();
    const TItem* Item(int32_t index) const;
    void Run(std::vector<uint32_t> indices, bool all, bool test, const T7zStreamProvider& provider);
    bool Finish(uint32_t index, int32_t result, const TOVError& reason);

    TLibArchivePass::TKind kind_;
    std::shared_ptr<TOVStream> source_;
    std::vector<std::string> volumes_;
    std::string damage_;  // why the listing stopped before the archive's end
    std::string fileName_;
    std::vector<TItem> items_;
    bool open_ = false;
    std::string password_;
    void* progressSender_ = nullptr;
    T7zProgressHandler progressHandler_;
    TItemDoneHandler itemDone_;
    std::map<uint32_t, TOVError> failures_;  // why items of the last extraction failed
    int32_t firstFailure_ = -1;
    TOVError lastError_;
    TOVFolderExtractionReport lastReport_;
};

// The volumes of the RAR set that fileName begins, in order: name.partN.rar and the numbers after
// it (as wide as N), or name.rar with name.r00, name.r01, ...; fileName alone when it is no set.
std::vector<std::string> RarVolumeNames(const std::string& fileName);
