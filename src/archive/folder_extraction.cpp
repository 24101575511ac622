/*
 * Extracts archive items into a folder in one batch pass through the reader. Run splits off hard
 * links whose data the back end does not give and hands the other items to the batch extraction.
 * Provide is its stream provider and opens a pending file into current_; ItemDone, the per-item
 * handler, checks the written size and commits the file. The links are then written from their
 * targets' files or extracted again. A failure is recorded and the remaining items still run; once
 * all are tried, folder modes and times are set, and on failure the empty folders made are removed
 * and the first failure is raised.
 */
#include "archive/folder_extraction.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/safe_output_path.h"
#include "core/string_utils.h"
#include "platform/exceptions.h"

using namespace ov;

// Built from the parts SafePathParts leaves: "a/b/c.txt" gives "c.txt" flat and "a/b/c.txt" with
// paths kept.
std::string ExtractionTarget(const std::string& itemPath, bool keepPaths) {
    std::vector<std::string> parts = SafePathParts(itemPath);
    if (parts.empty()) return {};
    if (!keepPaths) return parts.back();
    std::string target;
    for (const std::string& part : parts) target += (target.empty() ? "" : "/") + part;
    return target;
}

// A negative count of bytes read is shown as 0.
std::string IncompleteItemText(const std::string& itemPath, int64_t got, int64_t size) {
    return FormatText("Cannot extract \"%s\": only %lld of its %lld bytes could be read", itemPath.c_str(),
                      static_cast<long long>(std::max<int64_t>(got, 0)), static_cast<long long>(size));
}

namespace {

// lstat does not follow a symbolic link, so a link at the target counts as taken even when it
// points nowhere.
bool Taken(const std::string& destination, const std::string& target) {
    struct stat info{};
    return ::lstat((IncludeTrailingPathDelimiter(destination) + target).c_str(), &info) == 0;
}

std::vector<uint32_t> EveryItemOr(I7zArchiveReader& reader, const std::vector<uint32_t>& indices) {
    if (!indices.empty()) return indices;
    // A negative item count gives an empty list.
    std::vector<uint32_t> all(size_t(std::max(reader.ItemCount(), 0)));
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
    return all;
}

class TFolderExtraction {
public:
    TFolderExtraction(I7zArchiveReader& reader, const std::string& destination, const TOVFolderExtractionOptions& options)
        : reader_(reader), destination_(IncludeTrailingPathDelimiter(destination)), options_(options) {
        // Device and inode identify the archive's files however the destination reaches them.
        for (const std::string& file : reader_.SourceFiles()) {
            struct stat info{};
            if (::stat(file.c_str(), &info) == 0) sources_.emplace_back(info.st_dev, info.st_ino);
        }
    }

    TOVFolderExtractionReport Run(std::vector<uint32_t> indices, TOVFolderExtractionReport* partial) {
        // Hard links whose data the back end does not give are written after the others.
        std::vector<std::pair<uint32_t, int32_t>> links;
        std::vector<uint32_t> others;
        for (uint32_t index : EveryItemOr(reader_, indices)) {
            const int32_t target = reader_.ItemHardLinkTarget(int32_t(index));
            if (target >= 0) links.emplace_back(index, target);
            else others.push_back(index);
        }
        // Without links, indices is left as passed, so an empty list still goes to ExtractAll
        // below. With links, the non-link items replace it, and when none remain the batch pass is
        // skipped.
        if (!links.empty()) indices.swap(others);
        TOVError raised;
        // The handler captures this, so it is cleared again below before Run returns.
        reader_.SetItemDoneHandler([this](uint32_t index, int32_t result) { ItemDone(index, result); });
        try {
            auto provide = [this](void*, I7zArchiveReader&, int32_t index, std::shared_ptr<TOVStream>& stream) {
                return Provide(index, stream);
            };
            if (indices.empty() && links.empty())
                reader_.ExtractAll(false, nullptr, provide);
            else if (!indices.empty())
                reader_.ExtractItems(indices, false, nullptr, provide);
        } catch (const std::exception& error) {
            // Kept and not rethrown yet, so that folder times, modes and cleanup still happen.
            raised = TOVError::From(error);
        }
        reader_.SetItemDoneHandler(nullptr);
        current_ = {};  // an item never finished leaves nothing
        // Links are written only when the batch pass itself did not raise.
        if (!raised.Failed()) {
            try {
                for (const auto& [link, target] : links) WriteHardLink(link, target);
            } catch (const std::exception& error) {
                raised = TOVError::From(error);
            }
            current_ = {};
        }
        // A failure recorded for an item comes before the batch's exception, keeping the first
        // failure.
        if (!failure_.Failed()) failure_ = raised;
        // Folders get their modes and dates once nothing more is written into them (one without
        // write permission would keep its files out).
        for (const auto& [target, mode] : folderModes_) SetFolderPermissionsBelow(destination_, target, mode);
        for (const auto& [target, time] : folderTimes_) SetFolderTimeBelow(destination_, target, time);
        if (failure_.Failed()) {
            // What this extraction made and left empty goes again (rmdir keeps what is not empty).
            for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
            if (partial) *partial = report_;  // what was skipped or renamed before the failure
            throw EOV7zException(failure_);
        }
        return std::move(report_);
    }

private:
    // The item whose stream was handed out and whose file awaits ItemDone; index ties the done
    // call to it.
    struct TCurrent {
        int32_t index = -1;
        std::unique_ptr<TOVPendingFile> file;
        std::shared_ptr<TOVStream> stream;
        std::string target;
        bool replace = false;
    };

    // False when the target does not exist yet or no source files are known.
    bool IsSource(const std::string& target) const {
        struct stat info{};
        if (sources_.empty() || ::stat((destination_ + target).c_str(), &info) != 0) return false;
        return std::find(sources_.begin(), sources_.end(), std::make_pair(info.st_dev, info.st_ino)) != sources_.end();
    }

    // Always answers 0 so the batch goes on; an item left without a stream is skipped. Resetting
    // current_ drops the pending file of an item that never reached ItemDone.
    int32_t Provide(int32_t index, std::shared_ptr<TOVStream>& stream) {
        current_ = {};
        const std::string itemPath = reader_.ItemPath(index);
        const std::string target = ExtractionTarget(itemPath, options_.KeepPaths);
        if (target.empty()) return 0;
        std::string error;
        if (reader_.ItemIsFolder(index)) {
            if (!options_.KeepPaths) return 0;  // a flat extraction writes files only
            if (!CreateFolderBelow(destination_, target, createdFolders_, error)) {
                Fail(error);
            } else {
                // Times and modes are applied in Run, after every file is written.
                folderTimes_.emplace_back(target, reader_.ItemFileTime(index, false));
                uint32_t mode = 0;
                if (reader_.ItemPosixMode(index, mode)) folderModes_.emplace_back(target, mode);
            }
            return 0;
        }
        // A name an earlier item of this extraction took is never replaced; the others as chosen
        // (keeping both needs no look: the file is put in place without replacing anything).
        TOVNameTaken choice = TOVNameTaken::KeepBoth;
        if (written_.count(target) == 0) {
            const auto chosen = options_.Choices.find(target);
            choice = chosen != options_.Choices.end() ? chosen->second : options_.WhenTaken;
        }
        // Skip applies only when the name is actually taken; otherwise the item is written
        // normally.
        if (choice == TOVNameTaken::Skip && Taken(destination_, target)) {
            report_.Skipped.push_back(itemPath);
            return 0;
        }
        // The archive being read (or one of its volumes) is never replaced by one of its items:
        // such an item is written beside it under a free name.
        const bool replace = choice == TOVNameTaken::Replace && !IsSource(target);
        bool skip = false;
        uint32_t mode = 0644;
        // Falls back to 0644 when the archive keeps no mode for the item.
        if (!reader_.ItemPosixMode(index, mode)) mode = 0644;
        auto file = TOVPendingFile::Create(destination_, target, true, skip, error, &createdFolders_, mode);
        if (!file) {
            // A failed create with skip set drops the item without recording a failure.
            if (!skip) Fail(error);  // the others still go on
            return 0;
        }
        current_.index = index;
        // Bytes go to the pending file's descriptor; the file reaches its name only when ItemDone
        // commits it.
        current_.stream = std::make_shared<TOVFileStream>(file->TakeDescriptor(), file->TargetPath());
        current_.file = std::move(file);
        current_.target = target;
        current_.replace = replace;
        stream = current_.stream;
        return 0;
    }

    void ItemDone(uint32_t index, int32_t result) {
        // Moved out so the next Provide starts from an empty current_.
        TCurrent item = std::move(current_);
        current_ = {};
        if (result != 0) {
            Fail(reader_.ItemFailure(result, index));
            return;
        }
        // Folders, skipped items and items whose file could not be made have no file here, or
        // belong to another index.
        if (!item.file || item.index != int32_t(index)) return;
        const int64_t written = item.stream->Position();  // written from the start, in order
        // A listed size of 1000 with 600 bytes written fails as "only 600 of its 1000 bytes could
        // be read", and the file is not put in place.
        if (reader_.ItemSizeKnown(int32_t(index)) && written != reader_.ItemSize(int32_t(index))) {
            Fail(IncompleteItemText(reader_.ItemPath(int32_t(index)), written, reader_.ItemSize(int32_t(index))));
            return;
        }
        std::string error, writtenName;
        // Commit replaces what is at the target; CommitBeside writes under a free name and tells
        // that name.
        const bool committed = item.replace ? item.file->Commit(error) : item.file->CommitBeside(writtenName, error);
        if (!committed) {
            Fail(error);
            return;
        }
        item.file->SetModificationTime(reader_.ItemFileTime(int32_t(index), false));
        std::string writtenAs = item.target;
        // "docs/a.txt" written beside as "a (2).txt" becomes "docs/a (2).txt" in the report.
        if (!item.replace && !writtenName.empty() && writtenName != ExtractFileName(item.target)) {
            writtenAs = ExtractFilePath(item.target) + writtenName;
            report_.Renamed.push_back({reader_.ItemPath(int32_t(index)), writtenAs});
        }
        // Both names are marked so a later item with either name gets a free name instead of
        // replacing this file.
        written_.insert(item.target);
        written_.insert(writtenAs);
        // WriteHardLink copies from here for links to this item.
        writtenFiles_[int32_t(index)] = destination_ + writtenAs;
    }

    // A hard link gets its target's bytes: from the file this extraction wrote for the target, or
    // from the archive again.
    void WriteHardLink(uint32_t link, int32_t target) {
        std::shared_ptr<TOVStream> stream;
        // Goes through the same name choices as other items and leaves the link's file in
        // current_.
        Provide(int32_t(link), stream);
        if (!stream) return;  // skipped, or failed already
        bool copied = false;
        const auto written = writtenFiles_.find(target);
        if (written != writtenFiles_.end()) {
            try {
                TOVFileStream source(written->second, TFileOpenMode::fmOpenRead);
                source.CopyTo(*stream);
                copied = true;
            } catch (const EOVException&) {
                // The copy failing is not a failure yet: the target is extracted from the archive
                // again.
                copied = false;
            }
        }
        if (!copied) {
            // Whatever a failed copy wrote is discarded before the second attempt.
            stream->Seek(0, TSeekOrigin::soBeginning);
            stream->SetSize(0);
            try {
                reader_.ExtractToStream(target, *stream, false);
            } catch (const EOVException& error) {
                // Dropping current_ leaves the link's pending file uncommitted.
                current_ = {};
                Fail(FormatText("Cannot extract \"%s\": the file it is a hard link of could not be read: %s",
                                reader_.ItemPath(int32_t(link)).c_str(), error.what()));
                return;
            }
        }
        // The link then gets the same size check against its own listed size, commit and report as
        // a batch item.
        ItemDone(link, 0);
    }

    void Fail(const TOVError& error) {
        // Only the first failure is kept; later ones are ignored.
        if (failure_.Failed()) return;
        failure_ = error;
        // An error without text still gets a message for the exception.
        if (failure_.Message.empty()) failure_.Message = "The extraction failed";
    }
    void Fail(const std::string& error) { Fail(TOVError(TOVErrorKind::InputOutput, error)); }

    I7zArchiveReader& reader_;
    std::string destination_;
    std::vector<std::pair<dev_t, ino_t>> sources_;  // the archive's own files
    const TOVFolderExtractionOptions& options_;
    TCurrent current_;
    std::set<std::string> written_;  // targets this extraction wrote
    std::map<int32_t, std::string> writtenFiles_;  // where each item went
    std::vector<std::string> createdFolders_;
    std::vector<std::pair<std::string, uint64_t>> folderTimes_;
    std::vector<std::pair<std::string, uint32_t>> folderModes_;
    TOVError failure_;
    TOVFolderExtractionReport report_;
};

}  // namespace

std::vector<std::string> TakenTargets(I7zArchiveReader& reader, const std::vector<uint32_t>& indices,
                                      const std::string& destination, bool keepPaths) {
    std::vector<std::string> taken;
    std::set<std::string> seen;
    for (uint32_t index : EveryItemOr(reader, indices)) {
        if (reader.ItemIsFolder(int32_t(index))) continue;
        const std::string target = ExtractionTarget(reader.ItemPath(int32_t(index)), keepPaths);
        // Folders are skipped, and a target reached by several items is looked up and listed once.
        if (!target.empty() && seen.insert(target).second && Taken(destination, target)) taken.push_back(target);
    }
    return taken;
}

TOVFolderExtractionReport ExtractItemsToFolder(I7zArchiveReader& reader, const std::vector<uint32_t>& indices,
                                               const std::string& destination,
                                               const TOVFolderExtractionOptions& options,
                                               TOVFolderExtractionReport* partial) {
    // A fresh extraction object per call, so no state carries over between extractions.
    return TFolderExtraction(reader, destination, options).Run(indices, partial);
}
