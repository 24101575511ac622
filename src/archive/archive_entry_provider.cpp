/*
 * Implements the archive entry source that the image loader uses to get the bytes of one item. A
 * request by path opens the catalogue, turns the inner path into an index and reads through
 * ReadCatalogItem. A request by catalogue skips the path step. A request on an open stream reads
 * through an archive reader over that stream. The read methods report failure in entry.Error and
 * return false: EOVException thrown by catalogue or reader is caught and copied there. Each read
 * goes through a password retry helper, with a fresh holder per attempt, and Deliver turns the
 * holder into the entry's data.
 */
#include "archive/archive_entry_provider.h"

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/archive_reader.h"
#include "archive/password_retry.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "core/archive_entry_source.h"
#include "platform/exceptions.h"
#include "platform/gui_thread.h"

namespace {

// The error is preset so that a failure which leaves it untouched still carries a reason. It is
// cleared only when data was taken.
bool Deliver(TOVStream& holder, TOVArchiveEntry& entry) {
    entry.Error = {TOVErrorKind::InputOutput, "Cannot read the temporary copy"};
    entry.Data = TakeItemBytes(holder, &entry.Error);
    if (entry.Data) entry.Error = {};
    return bool(entry.Data);
}

// One item of a listed archive into memory. named: how a missing item is called in the message.
bool ReadCatalogItem(TOVArchiveCatalog& catalog, int32_t index, const std::string& named, bool prompt,
                     TOVArchiveEntry& entry) {
    // Set before any check, so a failed read still reports how many items the archive has.
    entry.ItemCount = catalog.Count();
    if (!catalog.IsValidIndex(index) || catalog.ItemIsFolder(index)) {
        entry.Error = {TOVErrorKind::Damaged, "No such item in the archive: " + named};
        return false;
    }
    entry.ItemPath = std::string(catalog.ItemPath(index));
    entry.ArchiveFile = catalog.FileName();
    // Beyond the cap an item is copied only when its first bytes may begin a picture: a 4 GB file
    // of zeros is told in 64 KB.
    const int64_t size = catalog.ItemSize(index);
    if (size > EntryCapBytes() && !MayBePictureHead(catalog.ExtractHead(index, kEntryHeadBytes))) {
        entry.Error = {TOVErrorKind::Unsupported, "Unknown file format"};
        return false;
    }
    std::unique_ptr<TOVStream> data;
    // prompt: a synchronous load on the GUI thread, which may ask (readers never do). Every
    // attempt starts with an empty holder: what a wrong password wrote is dropped.
    const TOVPasswordPolicy policy{TOVPasswordAsk::Explicit, prompt && ov::IsGuiThread()};
    entry.Error = RunWithCatalogPassword(catalog, policy, [&] {
        TOVError error;
        data = NewItemHolder(size, error, true);
        if (!data) return error;
        // Recorded inside each attempt, so the generation kept is the one of the attempt that last
        // ran.
        entry.PasswordGeneration = catalog.PasswordGeneration();
        return catalog.ExtractItem(index, *data);
    });
    // On failure the holder may be empty or partly written. It is never delivered.
    if (entry.Error.Failed()) return false;
    return Deliver(*data, entry);
}

class TCatalogEntrySource final : public IOVArchiveEntrySource {
public:
    // With checkFile true, the outermost archive must exist as a file.
    bool SplitPath(const std::string& path, std::string& archiveFile, std::string& inner) override {
        return SplitArchivePath(path, true, archiveFile, inner);
    }

    bool ReadEntry(const std::string& archiveFile, const std::string& innerPath, int32_t index, bool prompt,
                   TOVArchiveEntry& entry) override {
        try {
            std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(archiveFile);
            std::string inner = innerPath;
            // The inner part from SplitArchivePath begins with the "/" after the extension.
            // "/sub/a.jpg" is looked up and named as "sub/a.jpg". An empty inner part ("" or "/")
            // keeps the caller's index, and the message then names that number.
            if (!inner.empty() && inner.front() == '/') inner.erase(0, 1);
            if (!inner.empty()) index = catalog->IndexOfPath(inner);
            // Set before reading, so even a failed entry points at the catalogue and index that
            // were asked for.
            entry.Catalog = catalog, entry.Item = index;
            return ReadCatalogItem(*catalog, index, inner.empty() ? std::to_string(index) : inner, prompt, entry);
        } catch (const EOVException& error) {
            entry.Error = error.Error();
            return false;
        }
    }

    // A null catalogue reads as a missing item. prompt is always false here, so no password
    // question is ever asked.
    bool ReadItem(const std::shared_ptr<TOVArchiveCatalog>& catalog, int32_t index, TOVArchiveEntry& entry) override {
        if (!catalog) {
            entry.Error = {TOVErrorKind::Damaged, "No such item in the archive"};
            return false;
        }
        try {
            entry.Catalog = catalog, entry.Item = index;
            return ReadCatalogItem(*catalog, index, std::to_string(index), false, entry);
        } catch (const EOVException& error) {
            entry.Error = error.Error();
            return false;
        }
    }

    // The reader wraps the borrowed stream with a no-op deleter, so it never frees it.
    bool ReadStreamEntry(TOVStream& archive, int32_t index, bool prompt, TOVArchiveEntry& entry) override {
        try {
            // The caller keeps the stream alive for the whole call.
            I7zArchiveReaderPtr reader =
                OpenArchiveReader(std::shared_ptr<TOVStream>(&archive, [](TOVStream*) {}), "", false);
            entry.ItemCount = reader->ItemCount();
            // Valid indices run from 0 to ItemCount - 1. Folders are refused, as on the catalogue
            // path.
            if (index < 0 || index >= entry.ItemCount || reader->ItemIsFolder(index)) {
                entry.Error = {TOVErrorKind::Damaged, "No such item in the archive: " + std::to_string(index)};
                return false;
            }
            entry.ItemPath = reader->ItemPath(index);
            std::unique_ptr<TOVStream> data;
            const TOVPasswordPolicy policy{TOVPasswordAsk::Explicit, prompt && ov::IsGuiThread()};
            // An empty password from the helper leaves the reader's own password in place.
            // Failures are thrown as EOVException, which the helper sees and the outer catch turns
            // into entry.Error.
            RunWithArchivePassword(std::string(), reader->Password(), policy, [&](const std::string& password) {
                if (!password.empty()) reader->AssignPassword(password);
                // A new holder for each attempt drops whatever a wrong password wrote.
                data = NewItemHolder(reader->ItemSize(index), entry.Error);
                if (!data) throw EOVException(entry.Error.Message, entry.Error.Kind);
                if (!reader->ExtractToStreamAsking(index, *data, false)) {
                    const TOVError failure = reader->LastExtractionError();
                    throw EOVException(failure.Message, failure.Kind);
                }
            });
            return Deliver(*data, entry);
        } catch (const EOVException& error) {
            entry.Error = error.Error();
            return false;
        }
    }

    // Any std::exception, not only EOVException, yields 0.
    int ItemCount(const std::string& archiveFile) override {
        try {
            return TOVArchiveCatalog::Open(archiveFile)->Count();
        } catch (const std::exception&) {  // not an archive that opens: no items
            return 0;
        }
    }

    // Only a zip stream counts as an archive stream.
    bool IsArchiveStream(TOVStream& stream) override { return IsZipStream(stream); }
};

}  // namespace

void RegisterArchiveEntrySource() { SetArchiveEntrySource(std::make_shared<TCatalogEntrySource>()); }
