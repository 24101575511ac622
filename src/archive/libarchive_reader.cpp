/*
 * Reads RAR and compressed-tar archives through libarchive passes. Opening a file or a stream runs
 * one header pass, List, which fills items_ and points each hard link at the earlier item holding
 * its data; every item query answers from that table. Each extraction, Run, starts a fresh pass
 * and walks the entries in archive order up to the last one it needs. It decodes the wanted items,
 * buffers the data of their hard-link targets and tells each item's end through Finish. Failures
 * are recorded per item, and the first is raised after every wanted item has been told.
 */
#include "archive/libarchive_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "archive/legacy_names.h"
#include "archive/seven_zip_abi.h"
#include "archive/seven_zip_library.h"
#include "archive/split_volume_stream.h"
#include "core/string_utils.h"
#include "platform/error_texts.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"

using namespace ov;

namespace {

// A progress or stream callback said no: a cancel, or the reason it gave.
EOV7zException CallbackRefused(int32_t answer) {
    // kOperationAborted becomes a cancel. Any other non-zero answer becomes an input/output error
    // carrying the system's text for it.
    return EOV7zException(SystemErrorText(answer), answer == kOperationAborted ? TOVErrorKind::Cancelled : TOVErrorKind::InputOutput);
}

bool EndsWithCaseless(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && SameTextAscii(std::string_view(text).substr(text.size() - end.size()), end);
}

}  // namespace

// Always lists fileName first, then each following volume that exists, stopping at the first gap.
// A name not ending in ".rar", in any letter case, is returned alone.
std::vector<std::string> RarVolumeNames(const std::string& fileName) {
    std::vector<std::string> volumes{fileName};
    if (!EndsWithCaseless(fileName, ".rar")) return volumes;
    const std::string extension = fileName.substr(fileName.size() - 4);
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    size_t digits = stem.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
    // Example: "set.part01.rar" gives stem "set.part01", digits 8, width 2 and first 1, so the
    // search is for "set.part02.rar", "set.part03.rar" and so on. Digits with no ".part" before
    // them, as in "set2.rar", fall to the older naming.
    if (digits < stem.size() && EndsWithCaseless(stem.substr(0, digits), ".part")) {
        // name.part1.rar, name.part2.rar, ... (the number as wide as the first one's)
        const size_t width = stem.size() - digits;
        // At most a few digits in practice; a longer run of them names no set of volumes.
        if (width > 9) return volumes;
        // At most nine digits keep first, and first + 100000, within the range of an unsigned
        // long.
        const unsigned long first = std::strtoul(stem.substr(digits).c_str(), nullptr, 10);
        for (unsigned long n = first + 1; n < first + 100000; ++n) {
            std::string number = std::to_string(n);
            // Numbers are zero-padded to the first volume's width. A number that outgrows it, such
            // as 100 after 99, is written in full.
            if (number.size() < width) number.insert(0, width - number.size(), '0');
            const std::string volume = stem.substr(0, digits) + number + extension;
            if (!FileExists(volume)) break;
            volumes.push_back(volume);
        }
        return volumes;
    }
    // name.rar, name.r00, name.r01, ... (RAR 4's older naming)
    const char r = extension[1] == 'R' ? 'R' : 'r';
    for (int n = 0; n < 1000; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%c%02d", r, n);
        const std::string volume = stem + suffix;
        if (!FileExists(volume)) break;
        volumes.push_back(volume);
    }
    return volumes;
}

TLibArchiveReader::TLibArchiveReader(TLibArchivePass::TKind kind) : kind_(kind) {}

TGUID TLibArchiveReader::FormatId() {
    return kind_ == TLibArchivePass::TKind::Rar ? CLSID_CFormatRar : CLSID_CFormatCompressedTar;
}

std::unique_ptr<TLibArchivePass> TLibArchiveReader::StartPass() {
    // Each call starts over from the beginning: the stream constructor rewinds the source, and the
    // volume list is opened afresh.
    if (source_) return std::make_unique<TLibArchivePass>(*source_, kind_);
    return std::make_unique<TLibArchivePass>(volumes_, kind_);
}

std::vector<std::string> TLibArchiveReader::SourceFiles() {
    // Empty for an archive opened from a stream. A first split part yields every part's name;
    // otherwise the result is the volume list built at open.
    if (fileName_.empty() || volumes_.empty()) return {};
    return IsFirstSplitPart(fileName_) ? SplitPartNames(fileName_) : volumes_;
}

void TLibArchiveReader::OpenFile(const std::string& fileName, const std::string& password, bool) {
    // Closing first means a failed open leaves the reader closed, with no items.
    CloseArchive();
    if (!FileExists(fileName)) throw EOV7zException(FormatText("Cannot open \"%s\": no such file", fileName.c_str()));
    // Set before List so that a refusal can name the file.
    fileName_ = fileName;
    if (IsFirstSplitPart(fileName)) {
        try {
            source_ = std::make_shared<TOVSplitVolumeStream>(fileName);  // name.tar.gz.001, .002, ...
        } catch (const EOVException& error) {
            // Split-volume errors are rethrown as EOV7zException with the same text.
            throw EOV7zException(error.what());
        }
        // volumes_ is still filled so that SourceFiles treats this as a file-backed open.
        volumes_ = {fileName};
    } else {
        volumes_ = kind_ == TLibArchivePass::TKind::Rar ? RarVolumeNames(fileName) : std::vector<std::string>{fileName};
    }
    password_ = password;
    List();
}

void TLibArchiveReader::OpenStream(std::shared_ptr<TOVStream> stream, const std::string& password, bool) {
    CloseArchive();
    if (!stream) throw EOV7zException(SystemErrorText(int32_t(0x80070057u)));
    source_ = std::move(stream);
    password_ = password;
    List();
}

void TLibArchiveReader::CloseArchive() {
    // Resets the open state and the item table. password_, failures_ and the handlers are left as
    // they are.
    open_ = false;
    items_.clear();
    source_.reset();
    volumes_.clear();
    fileName_.clear();
    damage_.clear();
}

// One pass over the headers. A damaged tail (or a missing volume) leaves the items before it
// listed, as the plug-in lists a damaged archive; nothing listed at all is no archive.
void TLibArchiveReader::List() {
    // Items are built locally and committed only at the end, so a refused open leaves items_ as
    // CloseArchive left it, empty.
    std::vector<TItem> items;
    std::unordered_map<std::string, int32_t> byPath;
    std::string broken;
    try {
        auto pass = StartPass();
        TLibArchiveEntry entry;
        while (pass->Next(entry)) {
            // dataOf is -1 for an item with its own data, -2 for a hard link whose target is
            // missing, and otherwise the index of the item holding the data.
            TItem item{entry, -1};
            if (entry.IsLink) {
                item.entry.Size = int64_t(entry.LinkTarget.size());  // its data is the target
                item.entry.SizeKnown = true;
            } else if (!entry.HardLinkTarget.empty() && !entry.IsFolder && entry.Size == 0) {
                // A hard link stores no data of its own: it has its target's.
                const auto target = byPath.find(entry.HardLinkTarget);
                if (target != byPath.end()) {
                    const TItem& of = items[size_t(target->second)];
                    // Chains resolve to the item holding data: when item 0 has data, b links to it
                    // and c links to b, both b and c get dataOf 0.
                    item.dataOf = of.dataOf >= 0 ? of.dataOf : target->second;
                    item.entry.Size = of.entry.Size;
                    item.entry.SizeKnown = of.entry.SizeKnown;
                } else {
                    item.dataOf = -2;  // its target is not in the archive
                }
            }
            // A later item with the same path replaces the earlier entry in byPath, so a hard link
            // refers to the most recent earlier item of that path.
            byPath[entry.Path] = int32_t(items.size());
            items.push_back(std::move(item));
            // Stops before the count outgrows the int32 indices the item calls take.
            if (items.size() >= size_t(INT32_MAX)) break;
        }
    } catch (const EOV7zException& error) {
        // Only an EOV7zException counts as damage. The items listed so far are kept, and its
        // message goes to damage_.
        broken = error.what();
    }
    // An archive whose first header already fails, or one with no entries at all, is refused.
    if (items.empty()) {
        throw EOV7zException(!fileName_.empty() ? FormatText("Cannot open \"%s\" as an archive", fileName_.c_str())
                                                : std::string("The data is not an archive of a known kind"));
    }
    items_ = std::move(items);
    damage_ = broken;
    open_ = true;
}

const TLibArchiveReader::TItem* TLibArchiveReader::Item(int32_t index) const {
    return index >= 0 && size_t(index) < items_.size() ? &items_[size_t(index)] : nullptr;
}

int32_t TLibArchiveReader::ItemCount() {
    if (!open_) throw EOV7zException("Archive has not been initiated");
    return int32_t(items_.size());
}

std::string TLibArchiveReader::ItemPath(int32_t index) {
    const TItem* item = Item(index);
    // Out-of-range indices give empty text. The name is decoded on every call, so a later
    // SetLegacyNameCharset changes what is returned.
    return item ? DecodeLegacyName(item->entry.Path) : std::string();
}

int64_t TLibArchiveReader::ItemSize(int32_t index) {
    const TItem* item = Item(index);
    return item ? item->entry.Size : 0;
}

bool TLibArchiveReader::ItemSizeKnown(int32_t index) {
    const TItem* item = Item(index);
    // Folders never report a known size.
    return item && item->entry.SizeKnown && !item->entry.IsFolder;
}

uint64_t TLibArchiveReader::ItemFileTime(int32_t index, bool creation) {
    const TItem* item = Item(index);
    return item ? (creation ? item->entry.CreateTime : item->entry.EditTime) : 0;
}

bool TLibArchiveReader::ItemIsFolder(int32_t index) {
    const TItem* item = Item(index);
    return item && item->entry.IsFolder;
}

bool TLibArchiveReader::ItemIsEncrypted(int32_t index) {
    const TItem* item = Item(index);
    return item && item->entry.IsEncrypted;
}

bool TLibArchiveReader::ItemPosixMode(int32_t index, uint32_t& mode) {
    const TItem* item = Item(index);
    if (!item || !item->entry.ModeKnown) return false;
    mode = item->entry.Mode;
    return true;
}

void TLibArchiveReader::MarkEncrypted(const std::set<std::string>& paths) {
    // Matches decoded paths, so paths must be given as ItemPath returns them; paths that match
    // nothing are ignored.
    for (TItem& item : items_)
        if (paths.count(DecodeLegacyName(item.entry.Path))) item.entry.IsEncrypted = true;
}

bool TLibArchiveReader::AssignPassword(const std::string& password) {
    // The password is stored even when empty; the answer is true only for non-empty text.
    password_ = password;
    return !password.empty();
}

void TLibArchiveReader::SetProgressHandler(void* sender, T7zProgressHandler handler) {
    progressSender_ = sender;
    progressHandler_ = std::move(handler);
}

TOVError TLibArchiveReader::ItemFailure(int32_t result, uint32_t index) {
    // A failure already recorded for the item wins over a text built from the result code.
    const auto known = failures_.find(index);
    if (known != failures_.end()) return known->second;
    const std::string path = ItemPath(int32_t(index));
    if (result == kResultEncryptedRarData)
        return {TOVErrorKind::Unsupported,
                FormatText("Cannot extract \"%s\": encrypted RAR data cannot be read without the archive plug-in's RAR codec",
                           path.c_str())};
    if (result == kResultDataError) return {TOVErrorKind::Damaged, FormatText("Data error in \"%s\"", path.c_str())};
    return {TOVErrorKind::Damaged, FormatText("Cannot extract \"%s\" (error %d)", path.c_str(), int(result))};
}

// Tells an item's end; reason (when given) is why it failed. False when the consumer stops.
bool TLibArchiveReader::Finish(uint32_t index, int32_t result, const TOVError& reason) {
    if (result != kResultOk) {
        // The recorded failure uses reason when it carries one, else a text built from result.
        // firstFailure_ keeps the first item told, which is not always the lowest index.
        failures_[index] = reason.Failed() ? reason : ItemFailure(result, index);
        if (firstFailure_ < 0) firstFailure_ = int32_t(index);
    }
    // itemDone_, when set, hears every item's end, success or failure.
    if (itemDone_) itemDone_(index, result);
    return true;
}

void TLibArchiveReader::Run(std::vector<uint32_t> wanted, bool all, bool test, const T7zStreamProvider& provider) {
    if (!open_) throw EOV7zException("Archive has not been initiated");
    // failures_ and firstFailure_ describe only the latest run.
    failures_.clear();
    firstFailure_ = -1;
    const size_t count = items_.size();
    if (all) {
        wanted.resize(count);
        for (size_t i = 0; i < count; ++i) wanted[i] = uint32_t(i);
    }
    // Sorting and removing duplicates lets each index be told once. Any out-of-range index throws
    // before a pass starts or progress is reported.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (uint32_t index : wanted)
        if (index >= count) throw EOV7zException(FormatText("No item %u in the archive \"%s\"", index, fileName_.c_str()));
    // With nothing wanted, no pass runs and no progress is reported.
    if (wanted.empty()) return;

    // What the pass must decode: the items wanted, and the data of hard links among them.
    std::vector<uint8_t> isWanted(count, 0), keep(count, 0);
    uint64_t total = 0;
    for (uint32_t index : wanted) {
        isWanted[index] = 1;
        const TItem& item = items_[index];
        // keep marks the item whose data a wanted hard link shares, so the pass buffers that data
        // even when the item itself is not wanted.
        if (item.dataOf >= 0) keep[size_t(item.dataOf)] = 1;
        // The total counts non-folder sizes only, with negatives as 0. Hard links count their
        // target's size, copied in List.
        if (!item.entry.IsFolder) total += uint64_t(std::max<int64_t>(item.entry.Size, 0));
    }
    auto report = [&](bool isTotal, uint64_t value) {
        const int32_t answer = progressHandler_ ? progressHandler_(progressSender_, *this, isTotal, value) : 0;
        // Any non-zero answer ends the run through an exception.
        if (answer != 0) throw CallbackRefused(answer);
    };
    report(true, total);
    // last is the highest index needed, so the pass reads no headers beyond it.
    size_t last = 0;
    for (size_t i = 0; i < count; ++i)
        if (isWanted[i] || keep[i]) last = i;

    std::unordered_map<int32_t, std::vector<uint8_t>> kept;  // hard links' data, by the item holding it
    std::vector<uint8_t> done(count, 0);
    uint64_t completed = 0;
    TOVError broken;  // why the pass broke off, with its kind
    try {
        auto pass = StartPass();
        TLibArchiveEntry entry;
        // The loop counter serves as the item index, which assumes the pass yields entries in the
        // same order List saw them. Next is not called once index passes last.
        for (size_t index = 0; index <= last && pass->Next(entry); ++index) {
            if (!isWanted[index] && !keep[index]) continue;
            const TItem& item = items_[index];
            const std::string path = ItemPath(int32_t(index));
            if (item.entry.IsFolder) {
                if (isWanted[index] && !test) {
                    std::shared_ptr<TOVStream> ignored;
                    // Folders get no stream: the provider is asked and its answer checked, but any
                    // stream it gives is dropped. In test mode it is not asked at all.
                    const int32_t answer = provider ? provider(nullptr, *this, int32_t(index), ignored) : 0;
                    if (answer != 0) throw CallbackRefused(answer);
                }
                if (isWanted[index]) done[index] = Finish(uint32_t(index), kResultOk, {});
                continue;
            }
            // An encrypted item is never decoded. When it is a hard-link target, its links then
            // fail for lack of kept data.
            if (item.entry.IsEncrypted) {
                // libarchive decrypts no RAR data, and a password would not help.
                if (isWanted[index]) done[index] = Finish(uint32_t(index), kResultEncryptedRarData, {});
                continue;
            }
            std::shared_ptr<TOVStream> stream;
            // In test mode, or without a provider, stream stays null, and the data is still
            // decoded and counted.
            if (isWanted[index] && !test && provider) {
                const int32_t answer = provider(nullptr, *this, int32_t(index), stream);
                if (answer != 0) throw CallbackRefused(answer);
            }
            std::vector<uint8_t>* keeping = keep[index] ? &kept[int32_t(index)] : nullptr;
            int64_t got = 0;
            TOVError writeError;
            auto consume = [&](const void* data, size_t size) {
                // A short write records why and answers false, which makes ReadData stop at that
                // block.
                if (stream && stream->Write(data, int64_t(size)) != int64_t(size)) {
                    // Why, as the system said it: a full disk is told as such.
                    const int code = stream->LastErrorCode();
                    writeError = {code ? ErrorKindOfErrno(code) : TOVErrorKind::InputOutput,
                                  FormatText("Cannot write \"%s\"", path.c_str()) + (code ? ": " + std::string(std::strerror(code)) : "")};
                    return false;
                }
                // Kept data is held in memory in full until the run ends.
                if (keeping) keeping->insert(keeping->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                got += int64_t(size);
                completed += size;
                // Progress is reported after every piece, with the bytes done so far across the
                // whole run.
                report(false, completed);
                return true;
            };
            TOVError error;
            if (item.entry.IsLink) {
                // A symbolic link's data is its target text, passed in one piece.
                consume(item.entry.LinkTarget.data(), item.entry.LinkTarget.size());
            } else if (item.dataOf != -1) {
                // A -2 link, or a link whose target failed and had its data erased, finds nothing
                // kept and fails.
                const auto source = item.dataOf >= 0 ? kept.find(item.dataOf) : kept.end();
                if (source == kept.end())
                    error = {TOVErrorKind::Damaged,
                             FormatText("Cannot extract \"%s\": the file it is a hard link of could not be read", path.c_str())};
                else
                    consume(source->second.data(), source->second.size());
            } else {
                const std::string reason =
                    pass->ReadData(consume, item.entry.IsSparse && item.entry.SizeKnown ? item.entry.Size : -1);
                if (!reason.empty()) error = {TOVErrorKind::Damaged, FormatText("Data error in \"%s\": %s", path.c_str(), reason.c_str())};
            }
            stream.reset();  // closed before its end is told
            // A write error becomes the item's error, whatever the reading reported.
            if (writeError.Failed()) error = writeError;
            // An item that decoded cleanly but produced a byte count other than its stated size is
            // truncated, for example 900 bytes of a stated 1000.
            if (!error.Failed() && item.entry.SizeKnown && got != item.entry.Size)
                error = {TOVErrorKind::Truncated, IncompleteItemText(path, got, item.entry.Size)};
            // Dropping a failed item's kept data makes every link to it fail rather than copy
            // partial data.
            if (error.Failed() && keeping) kept.erase(int32_t(index));
            if (isWanted[index]) done[index] = Finish(uint32_t(index), error.Failed() ? kResultDataError : kResultOk, error);
        }
    } catch (const EOV7zException& error) {
        if (error.Kind() == TOVErrorKind::Cancelled) throw;  // nothing more is told
        // Any other error only ends the pass. The wanted items it did not reach are told below
        // with its kind and message.
        broken = error.Error();
    }
    // Items the pass never reached: the archive ended early or broke off before them.
    for (uint32_t index : wanted) {
        if (done[index]) continue;
        const std::string path = ItemPath(int32_t(index));
        // With no error, the archive ran out of entries before the item, and that is told as
        // truncated.
        Finish(index, kResultDataError,
               !broken.Failed() ? TOVError(TOVErrorKind::Truncated,
                                           FormatText("Cannot extract \"%s\": the archive ends before it (is a volume missing?)", path.c_str()))
                                : TOVError(broken.Kind, FormatText("Cannot extract \"%s\": %s", path.c_str(), broken.Message.c_str())));
    }
    // Raised only after every wanted item has been told, carrying the first failure recorded.
    if (firstFailure_ >= 0) throw EOV7zException(ItemFailure(kResultDataError, uint32_t(firstFailure_)));
}

void TLibArchiveReader::ExtractToStream(int32_t index, TOVStream& stream, bool test) {
    if (index < 0) throw EOV7zException(FormatText("No item %d in the archive \"%s\"", int(index), fileName_.c_str()));
    Run({uint32_t(index)}, false, test, [&](void*, I7zArchiveReader&, int32_t, std::shared_ptr<TOVStream>& out) {
        // The caller's stream is wrapped with a deleter that does nothing, so Run's reset does not
        // destroy it.
        out = std::shared_ptr<TOVStream>(&stream, [](TOVStream*) {});
        return 0;
    });
}

void TLibArchiveReader::ExtractItems(const std::vector<uint32_t>& indices, bool test, void*, T7zStreamProvider provider) {
    Run(indices, false, test, provider);
}

// With all set, Run lists every index itself, so the empty vector is not used.
void TLibArchiveReader::ExtractAll(bool test, void*, T7zStreamProvider provider) { Run({}, true, test, provider); }

bool TLibArchiveReader::ExtractToStreamAsking(int32_t index, TOVStream& stream, bool) {
    // The last error is cleared first, so a success leaves none; this always extracts, never
    // tests.
    lastError_ = {};
    try {
        ExtractToStream(index, stream, false);
        return true;
    } catch (const EOVException& error) {
        lastError_ = error.Error();
        return false;
    }
}

bool TLibArchiveReader::ExtractToFolderAsking(const std::vector<uint32_t>& indices, int32_t count,
                                              const std::string& folder, const TOVFolderExtractionOptions& options, bool) {
    lastError_ = {};
    lastReport_ = {};
    std::vector<uint32_t> chosen;
    // ChosenItems decides the selection. When it refuses, nothing is extracted and false is
    // returned.
    if (!ChosenItems(indices, count, chosen)) return false;
    try {
        lastReport_ = ExtractToFolder(chosen, folder, options, &lastReport_);
        return true;
    } catch (const EOVException& error) {
        // Failures are kept in lastError_ rather than thrown.
        lastError_ = error.Error();
        return false;
    }
}
