// The archive catalogue's extraction: items one at a time, in batches and as a pass, into
// memory or onto disk, with the answers' checks and the reasons of failures.
#include "archive/archive_catalog.h"

#include <algorithm>
#include <deque>
#include <map>
#include <sys/stat.h>
#include <unordered_map>

#include "archive/archive_path.h"
#include "archive/safe_output_path.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "platform/exceptions.h"
#include "platform/gui_thread.h"
#include "platform/open_copies.h"

using namespace ov;

namespace {

std::string NoItemText(int32_t index, const std::string& fileName) {
    return FormatText("No item %d in the archive \"%s\"", int(index), fileName.c_str());
}

}  // namespace

// --- extraction ---

TOVError TOVArchiveCatalog::CannotExtract(int32_t index) const {
    return {TOVErrorKind::Damaged, FormatText("Cannot extract \"%s\"", std::string(ItemPath(index)).c_str())};
}

TOVError TOVArchiveCatalog::ExtractItem(int32_t index, TOVStream& target) {
    if (!IsValidIndex(index)) return {TOVErrorKind::Damaged, NoItemText(index, fileName_)};
    TOVError error;
    try {
        THandle handle = AcquireHandle();
        I7zArchiveReader& reader = handle.Reader();
        const std::string known = Password();
        if (!known.empty()) reader.AssignPassword(known);
        if (reader.ExtractToStreamAsking(index, target, false)) {
            if (ItemIsEncrypted(index)) NotePasswordThatWorked(reader.Password());
            return {};
        }
        error = reader.LastExtractionError();
    } catch (const EOVException& failure) {
        error = failure.Error();
    }
    if (!error.Failed()) return CannotExtract(index);
    if (error.Message.empty()) error.Message = CannotExtract(index).Message;
    return error;
}

namespace {

// Takes the first bytes and then refuses more, which ends the extraction there.
class THeadStream final : public TOVMemoryStream {
public:
    explicit THeadStream(int64_t limit) : limit_(limit) {}
    int64_t Write(const void* buffer, int64_t count) override {
        const int64_t room = std::max<int64_t>(limit_ - Size(), 0);
        const int64_t taken = std::min(room, count);
        if (taken > 0) TOVMemoryStream::Write(buffer, taken);
        return taken;
    }

private:
    int64_t limit_;
};

}  // namespace

std::vector<uint8_t> TOVArchiveCatalog::ExtractHead(int32_t index, int64_t bytes) {
    THeadStream head(bytes);
    (void)ExtractItem(index, head);  // stopped by the full head: expected, not a failure
    if (head.Size() < std::min<int64_t>(bytes, ItemSize(index))) return {};
    return head.TakeBytes();
}

bool TOVArchiveCatalog::ExtractBatch(std::vector<int32_t> indices, const TItemConsumer& consumer,
                                     const std::atomic<bool>* cancel) {
    std::vector<uint32_t> wanted;
    for (int32_t index : indices) {
        if (IsValidIndex(index)) wanted.push_back(uint32_t(index));
        else consumer(index, nullptr, {TOVErrorKind::Damaged, NoItemText(index, fileName_)});
    }
    std::sort(wanted.begin(), wanted.end());  // archive order
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    bool cancelled = false;
    while (!wanted.empty()) {
        std::vector<bool> delivered(wanted.size(), false);
        bool progressed = false;
        const TOVError failure = ExtractPass(wanted, delivered, progressed, consumer, cancel);
        cancelled = cancel && cancel->load();
        std::vector<uint32_t> left;
        for (size_t slot = 0; slot < wanted.size(); ++slot)
            if (!delivered[slot]) left.push_back(wanted[slot]);
        if (left.empty()) break;
        if (cancelled || !failure.Failed() || (!progressed && !failure.NeedsPassword())) {
            for (uint32_t index : left)
                consumer(int32_t(index), nullptr, cancelled         ? TOVError(TOVErrorKind::Cancelled, "Cancelled")
                                                  : !failure.Failed() ? CannotExtract(int32_t(index))
                                                                      : failure);
            break;
        }
        // The pass broke off at an item (one that wants a password it does not have, say): that
        // item takes the failure, and the others are read in a pass of their own.
        consumer(int32_t(left.front()), nullptr, failure);
        left.erase(left.begin());
        wanted.swap(left);
    }
    return !cancelled;
}

// One extraction over wanted (ascending): each item to the consumer as it completes, marked in
// delivered; progressed tells whether any item ended in this pass. Answers why the pass broke
// off (empty when it did not).
TOVError TOVArchiveCatalog::ExtractPass(const std::vector<uint32_t>& wanted, std::vector<bool>& delivered,
                                           bool& progressed, const TItemConsumer& consumer,
                                           const std::atomic<bool>* cancel) {
    auto slotOf = [&](uint32_t index) {
        auto it = std::lower_bound(wanted.begin(), wanted.end(), index);
        return it != wanted.end() && *it == index ? size_t(it - wanted.begin()) : wanted.size();
    };
    TOVError failure;
    try {
        THandle handle = AcquireHandle();
        I7zArchiveReader& reader = handle.Reader();
        const std::string known = Password();
        if (!known.empty()) reader.AssignPassword(known);
        std::shared_ptr<TOVStream> current;
        uint32_t currentIndex = 0;
        TOVError holderError;  // of currentIndex, when nothing could hold it
        reader.SetProgressHandler(nullptr, [&](void*, I7zArchiveReader&, bool, uint64_t) -> int32_t {
            return cancel && cancel->load() ? E_ABORT : S_OK;
        });
        reader.SetItemDoneHandler([&](uint32_t index, int32_t result) {
            const size_t slot = slotOf(index);
            if (slot == wanted.size() || delivered[slot]) return;
            delivered[slot] = true;
            progressed = true;
            std::shared_ptr<TOVStream> data = std::move(current);
            if (result == 0 && data && currentIndex == index) {
                TOVError why{TOVErrorKind::InputOutput, "Cannot read the temporary copy"};
                std::unique_ptr<TOVStream> bytes = TakeItemBytes(*data, &why);
                if (bytes) consumer(int32_t(index), std::move(bytes), {});
                else consumer(int32_t(index), nullptr, why);
            } else if (currentIndex == index && holderError.Failed()) {
                consumer(int32_t(index), nullptr, holderError);
            } else if (result == 0 && ItemIsFolder(int32_t(index))) {
                consumer(int32_t(index), std::make_unique<TOVMemoryStream>(), {});
            } else {
                consumer(int32_t(index), nullptr, result == 0 ? CannotExtract(int32_t(index)) : reader.ItemFailure(result, index));
            }
        });
        try {
            reader.ExtractItems(wanted, false, nullptr,
                                [&](void*, I7zArchiveReader&, int32_t index, std::shared_ptr<TOVStream>& stream) -> int32_t {
                                    if (cancel && cancel->load()) return E_ABORT;
                                    holderError = {};
                                    current = NewItemHolder(ItemSize(index), holderError, true);
                                    currentIndex = uint32_t(index);
                                    stream = current;  // none: the item is skipped, and fails with the reason
                                    return S_OK;
                                });
        } catch (const EOVException& error) {
            failure = error.Error();
        }
    } catch (const EOVException& error) {
        failure = error.Error();  // no handle could be opened
    }
    return failure;
}

namespace {

// A temporary copy of an item over the cap that lets the item go by once its first bytes show no
// picture: a solid pass reads past it without writing gigabytes that cannot be shown.
class TPictureCopy final : public TOVFileStream {
public:
    explicit TPictureCopy(int fd) : TOVFileStream(fd, "(temporary copy)") {}
    int64_t Write(const void* buffer, int64_t count) override {
        if (notPicture_) return count;  // taken, and dropped
        if (int64_t(head_.size()) < kEntryHeadBytes) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            head_.insert(head_.end(), bytes, bytes + std::min<int64_t>(count, kEntryHeadBytes - int64_t(head_.size())));
            if (int64_t(head_.size()) >= kEntryHeadBytes && !MayBePictureHead(head_)) {
                notPicture_ = true;
                SetSize(0);
                return count;
            }
        }
        return TOVFileStream::Write(buffer, count);
    }
    bool NotPicture() const { return notPicture_; }

private:
    std::vector<uint8_t> head_;
    bool notPicture_ = false;
};

}  // namespace

std::unique_ptr<TOVStream> NewItemHolder(int64_t declaredSize, TOVError& error, bool picturesOnly) {
    const int64_t cap = EntryCapBytes();
    if (declaredSize <= cap) {
        auto memory = std::make_unique<TOVMemoryStream>();
        memory->Reserve(std::max<int64_t>(0, declaredSize));
        memory->SetLimit(cap);
        return memory;
    }
    TOVError why;
    const int fd = NewPrivateTemporaryFile(&why);
    if (fd < 0) {
        error = {why.Kind, "The item is too large to hold in memory, and no temporary copy can be made: " + why.Message};
        return nullptr;
    }
    if (picturesOnly) return std::make_unique<TPictureCopy>(fd);
    return std::make_unique<TOVFileStream>(fd, "(temporary copy)");
}

std::unique_ptr<TOVStream> TakeItemBytes(TOVStream& holder, TOVError* why) {
    if (auto* memory = dynamic_cast<TOVMemoryStream*>(&holder)) return std::make_unique<TOVMemoryStream>(memory->TakeBytes());
    if (auto* copy = dynamic_cast<TPictureCopy*>(&holder); copy && copy->NotPicture()) {
        if (why) *why = {TOVErrorKind::Unsupported, "Unknown file format"};
        return nullptr;
    }
    auto* file = dynamic_cast<TOVFileStream*>(&holder);
    std::unique_ptr<TOVFileStream> copy = file ? file->Duplicate() : nullptr;
    if (copy) copy->Seek(0, TSeekOrigin::soBeginning);
    return copy;
}
