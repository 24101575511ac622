#include "archive/archive_entry_provider.h"

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/archive_reader.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "core/archive_entry_source.h"
#include "platform/exceptions.h"
#include "platform/gui_thread.h"

namespace {

bool Deliver(std::unique_ptr<TOVMemoryStream> data, TOVArchiveEntry& entry) {
    data->Seek(0, TSeekOrigin::soBeginning);
    entry.Data = std::move(data);
    return true;
}

class TCatalogEntrySource final : public IOVArchiveEntrySource {
public:
    bool SplitPath(const std::string& path, std::string& archiveFile, std::string& inner) override {
        return SplitArchivePath(path, true, archiveFile, inner);
    }

    bool ReadEntry(const std::string& archiveFile, const std::string& innerPath, int32_t index, bool prompt,
                   TOVArchiveEntry& entry) override {
        try {
            std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(archiveFile);
            entry.ItemCount = catalog->Count();
            std::string inner = innerPath;
            if (!inner.empty() && inner.front() == '/') inner.erase(0, 1);
            if (!inner.empty()) index = catalog->IndexOfPath(inner);
            if (!catalog->IsValidIndex(index) || catalog->ItemIsFolder(index)) {
                entry.Error = {TOVErrorKind::Damaged, "No such item in the archive: " + (inner.empty() ? std::to_string(index) : inner)};
                return false;
            }
            entry.ItemPath = std::string(catalog->ItemPath(index));
            auto data = std::make_unique<TOVMemoryStream>();
            entry.Error = catalog->ExtractItem(index, *data, prompt);
            if (entry.Error.Failed()) return false;
            return Deliver(std::move(data), entry);
        } catch (const EOVException& error) {
            entry.Error = error.Error();
            return false;
        }
    }

    bool ReadStreamEntry(TOVStream& archive, int32_t index, bool prompt, TOVArchiveEntry& entry) override {
        try {
            // The caller keeps the stream alive for the whole call.
            I7zArchiveReaderPtr reader =
                OpenArchiveReader(std::shared_ptr<TOVStream>(&archive, [](TOVStream*) {}), "", false);
            entry.ItemCount = reader->ItemCount();
            if (index < 0 || index >= entry.ItemCount || reader->ItemIsFolder(index)) {
                entry.Error = {TOVErrorKind::Damaged, "No such item in the archive: " + std::to_string(index)};
                return false;
            }
            entry.ItemPath = reader->ItemPath(index);
            auto data = std::make_unique<TOVMemoryStream>();
            if (!reader->ExtractToStreamAsking(index, *data, prompt && ov::IsGuiThread())) {
                entry.Error = reader->LastExtractionError();
                return false;
            }
            return Deliver(std::move(data), entry);
        } catch (const EOVException& error) {
            entry.Error = error.Error();
            return false;
        }
    }

    int ItemCount(const std::string& archiveFile) override {
        try {
            return TOVArchiveCatalog::Open(archiveFile)->Count();
        } catch (...) {
            return 0;
        }
    }

    bool IsArchiveStream(TOVStream& stream) override { return IsZipStream(stream); }
};

}  // namespace

void RegisterArchiveEntrySource() { SetArchiveEntrySource(std::make_shared<TCatalogEntrySource>()); }
