// What both back ends share, and the choice between them.
#include "archive/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "archive/libarchive_reader.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "core/string_utils.h"
#include "platform/exceptions.h"

using namespace ov;

std::string I7zArchiveReader::ItemName(int32_t index) { return ExtractFileName(ItemPath(index)); }

TDateTime I7zArchiveReader::ItemCreateDate(int32_t index) {
    const uint64_t time = ItemFileTime(index, true);
    return time ? FileTimeToLocalDateTime(time) : 0;
}

TDateTime I7zArchiveReader::ItemEditDate(int32_t index) {
    const uint64_t time = ItemFileTime(index, false);
    return time ? FileTimeToLocalDateTime(time) : 0;
}

bool I7zArchiveReader::AnyItemEncrypted() {
    const int32_t count = ItemCount();
    for (int32_t i = 0; i < count; ++i)
        if (ItemIsEncrypted(i)) return true;
    return false;
}

int32_t I7zArchiveReader::IndexOfPath(const std::string& path) {
    if (path.empty()) return -1;
    const std::string wanted = path[0] == '/' ? path.substr(1) : path;
    int32_t count = 0;
    try {
        count = ItemCount();
    } catch (const EOVException&) {
        return -1;  // nothing open
    }
    int32_t caseless = -1;
    for (int32_t i = 0; i < count; ++i) {
        const std::string itemPath = ItemPath(i);
        if (itemPath == wanted) return i;
        if (caseless < 0 && SameTextAscii(itemPath, wanted)) caseless = i;
    }
    return caseless;
}

TOVFolderExtractionReport I7zArchiveReader::ExtractToFolder(const std::vector<uint32_t>& indices,
                                                            const std::string& folder,
                                                            const TOVFolderExtractionOptions& options,
                                                            TOVFolderExtractionReport* partial) {
    return ExtractItemsToFolder(*this, indices, folder, options, partial);
}

void I7zArchiveReader::ExtractToFolder(const std::vector<uint32_t>& indices, const std::string& folder, bool keepPaths) {
    TOVFolderExtractionOptions options;
    options.KeepPaths = keepPaths;
    ExtractToFolder(indices, folder, options);
}

bool I7zArchiveReader::ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count,
                                             const std::string& folder, bool keepPaths, bool prompt) {
    TOVFolderExtractionOptions options;
    options.KeepPaths = keepPaths;
    return ExtractToFolderAsking(indices, count, folder, options, prompt);
}

bool I7zArchiveReader::ChosenItems(const std::vector<uint32_t>& indices, int32_t count, std::vector<uint32_t>& chosen) {
    chosen.clear();
    if (count == 0) return false;
    if (count < 0) return true;
    chosen.assign(indices.begin(), indices.begin() + std::min<size_t>(size_t(count), indices.size()));
    return !chosen.empty();
}

// --- the choice of back end ---

I7zArchiveReaderPtr NewArchiveReader(const TGUID& formatId) {
    I7zArchiveReaderPtr reader = T7zInArchive::Create();
    reader->SetFormatId(formatId);
    return reader;
}

namespace {

bool IsRarFormat(const TGUID& id) { return id == CLSID_CFormatRar || id == CLSID_CFormatRar5; }
bool IsStreamCompressor(const TGUID& id) {
    return id == CLSID_CFormatGZip || id == CLSID_CFormatBZip2 || id == CLSID_CFormatXz;
}

// The encrypted items of a RAR that libarchive reads, as the plug-in lists them (libarchive does
// not mark every encrypted RAR 5 item): they then fail with a clear message, not a data error.
template <typename Open>
void MarkEncryptedRarItems(TLibArchiveReader& reader, const TGUID& formatId, const Open& open) {
    try {
        I7zArchiveReaderPtr plugIn = NewArchiveReader(formatId);
        open(*plugIn);
        std::set<std::string> encrypted;
        for (int32_t i = 0, count = plugIn->ItemCount(); i < count; ++i)
            if (plugIn->ItemIsEncrypted(i)) encrypted.insert(plugIn->ItemPath(i));
        reader.MarkEncrypted(encrypted);
    } catch (const EOVException&) {
        // The plug-in cannot read it: libarchive's own marks stand.
    }
}

// The plug-in's reader of a RAR when it lists more items than listed (null when it does not).
template <typename Open>
I7zArchiveReaderPtr FullerPlugInListing(TLibArchiveReader& listed, const Open& open) {
    try {
        I7zArchiveReaderPtr plugIn = NewArchiveReader(CLSID_CFormatRar);
        open(*plugIn);
        if (plugIn->ItemCount() > listed.ItemCount()) return plugIn;
    } catch (const EOVException&) {
        // The plug-in cannot read it either: what libarchive listed stands, with its reason.
    }
    return nullptr;
}

// A libarchive reader of the kind opened through open, or null when libarchive cannot read it.
template <typename Open>
I7zArchiveReaderPtr TryLibArchive(TLibArchivePass::TKind kind, const Open& open) {
    auto reader = std::make_shared<TLibArchiveReader>(kind);
    try {
        open(*reader);
        if (kind != TLibArchivePass::TKind::Rar) return reader;
        // A solid RAR is listed by decoding it: damaged or encrypted data breaks the listing off
        // there. The plug-in reads the headers alone: its fuller list is the one shown (what it
        // cannot decode fails then, item by item, with its reason).
        if (!reader->Damage().empty()) {
            if (I7zArchiveReaderPtr plugIn = FullerPlugInListing(*reader, open)) return plugIn;
        }
        MarkEncryptedRarItems(*reader, CLSID_CFormatRar, open);
        return reader;
    } catch (const EOVException&) {
        return nullptr;
    }
}

// The plug-in first where it reads the data; libarchive where it cannot: RAR data without the
// plug-in's RAR codec, a RAR the plug-in refuses, a tar inside a stream compressor.
template <typename Open>
I7zArchiveReaderPtr Choose(TGUID formatId, const Open& open) {
    using TKind = TLibArchivePass::TKind;
    if (formatId == CLSID_CFormatCompressedTar) {
        if (auto reader = TryLibArchive(TKind::CompressedTar, open)) return reader;
        formatId = CLSID_CFormatGZip;  // not a tar after all: whatever the plug-in makes of it
    }
    if (IsRarFormat(formatId) && !PlugInDecodesRar()) {
        // (An archive whose names are encrypted is beyond libarchive: the plug-in lists it.)
        if (auto reader = TryLibArchive(TKind::Rar, open)) return reader;
    }
    I7zArchiveReaderPtr plugIn = NewArchiveReader(formatId);
    try {
        open(*plugIn);
    } catch (const EOVException& error) {
        if (error.Error().NeedsPassword()) throw;
        if (auto reader = TryLibArchive(TKind::Rar, open)) return reader;
        throw;
    }
    const TGUID found = plugIn->FormatId();  // the content may have chosen another handler
    if (IsStreamCompressor(found)) {
        // An archive inside an archive is never opened: a compressed tar is read as the tar it is.
        if (auto reader = TryLibArchive(TKind::CompressedTar, open)) return reader;
    } else if (IsRarFormat(found) && !PlugInDecodesRar() && !IsRarFormat(formatId)) {
        if (auto reader = TryLibArchive(TKind::Rar, open)) return reader;
    }
    return plugIn;
}

}  // namespace

I7zArchiveReaderPtr OpenArchiveReader(const std::string& fileName, const TGUID& formatId, const std::string& password,
                                      bool prompt) {
    return Choose(formatId, [&](I7zArchiveReader& reader) { reader.OpenFile(fileName, password, prompt); });
}

I7zArchiveReaderPtr OpenArchiveReader(const std::string& fileName, const std::string& password, bool prompt) {
    return OpenArchiveReader(fileName, ArchiveFormatForFile(fileName), password, prompt);
}

I7zArchiveReaderPtr OpenArchiveReader(std::shared_ptr<TOVStream> stream, const std::string& password, bool prompt,
                                      const TGUID& formatId) {
    return Choose(formatId.IsNull() ? ArchiveFormatForFile(std::string()) : formatId,
                  [&](I7zArchiveReader& reader) { reader.OpenStream(stream, password, prompt); });
}

int ArchiveItemCount(const std::string& fileName) {
    try {
        return OpenArchiveReader(fileName, std::string(), false)->ItemCount();
    } catch (const std::exception&) {  // not an archive that opens: no items
        return 0;
    }
}
