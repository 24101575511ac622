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
#include "platform/exceptions.h"
#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "platform/gui_thread.h"
#include "platform/open_copies.h"

using namespace ov;

namespace {

// What identifies the file on disk: a rewritten file is another archive.
struct TFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const TFileStamp&) const = default;
};

bool StampOf(const std::string& fileName, TFileStamp& stamp) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    stamp = {info.st_dev, info.st_ino, info.st_size, int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    return true;
}

// The catalogues opened so far (while someone holds them) and the last few used (kept open, so
// that loads one after another do not reopen the archive).
struct TRegistry {
    struct TEntry {
        TFileStamp stamp;
        std::weak_ptr<TOVArchiveCatalog> catalog;
    };
    static constexpr size_t kKeptOpen = 4;
    std::mutex lock;
    std::map<std::string, TEntry> byName;
    std::deque<std::shared_ptr<TOVArchiveCatalog>> recent;
    // Catalogues that left the recent ones, for the caller to let go of after the lock: closing
    // an archive's plug-in handles holds up no other Open.
    std::vector<std::shared_ptr<TOVArchiveCatalog>> leaving;

    std::shared_ptr<TOVArchiveCatalog> Find(const std::string& name, const TFileStamp& stamp) {
        auto it = byName.find(name);
        if (it == byName.end() || !(it->second.stamp == stamp)) return nullptr;
        std::shared_ptr<TOVArchiveCatalog> found = it->second.catalog.lock();
        if (found) KeepRecent(found);
        return found;
    }
    void Add(const std::string& name, const TFileStamp& stamp, const std::shared_ptr<TOVArchiveCatalog>& catalog) {
        for (auto it = byName.begin(); it != byName.end();)
            it = it->second.catalog.expired() ? byName.erase(it) : std::next(it);
        byName[name] = {stamp, catalog};
        KeepRecent(catalog);
    }
    void KeepRecent(const std::shared_ptr<TOVArchiveCatalog>& catalog) {
        auto it = std::find(recent.begin(), recent.end(), catalog);
        if (it != recent.end()) recent.erase(it);
        recent.push_front(catalog);
        if (recent.size() > kKeptOpen) {
            leaving.push_back(std::move(recent.back()));
            recent.pop_back();
        }
    }
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

uint64_t HashPath(std::string_view text, bool caseless) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (char c : text) {
        const unsigned char byte = caseless && c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : uint8_t(c);
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash ^ (hash >> 29);
}

std::string_view NormalFolder(std::string_view folder) {
    if (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    return folder;
}

std::string NoItemText(int32_t index, const std::string& fileName) {
    return FormatText("No item %d in the archive \"%s\"", int(index), fileName.c_str());
}

}  // namespace

// Open addressing over item indices: 4 bytes a slot, at most half full. Equal paths keep the
// first item in archive order.
class TOVArchiveCatalog::TPathHash {
public:
    size_t Memory() const { return slots_.capacity() * sizeof(int32_t); }
    TPathHash(const TOVArchiveCatalog& catalog, bool caseless) : catalog_(catalog), caseless_(caseless) {
        size_t capacity = 16;
        while (capacity < catalog.items_.size() * 2) capacity *= 2;
        slots_.assign(capacity, -1);
        for (int32_t i = 0; i < catalog.Count(); ++i) {
            size_t slot = Slot(catalog.ItemPath(i));
            while (slots_[slot] >= 0 && !Same(catalog.ItemPath(slots_[slot]), catalog.ItemPath(i)))
                slot = (slot + 1) & (slots_.size() - 1);
            if (slots_[slot] < 0) slots_[slot] = i;
        }
    }
    int32_t Find(std::string_view path) const {
        for (size_t slot = Slot(path); slots_[slot] >= 0; slot = (slot + 1) & (slots_.size() - 1))
            if (Same(catalog_.ItemPath(slots_[slot]), path)) return slots_[slot];
        return -1;
    }

private:
    size_t Slot(std::string_view path) const { return size_t(HashPath(path, caseless_)) & (slots_.size() - 1); }
    bool Same(std::string_view a, std::string_view b) const {
        return caseless_ ? a.size() == b.size() && SameTextAscii(std::string(a), std::string(b)) : a == b;
    }
    const TOVArchiveCatalog& catalog_;
    bool caseless_;
    std::vector<int32_t> slots_;
};

struct TOVArchiveCatalog::TFolder {
    std::string_view path;  // inside the item path text
    int32_t item = -1;      // the folder's own item, when it has one
    std::vector<int32_t> items;
    std::vector<uint32_t> subfolders;
};

struct TOVArchiveCatalog::TFolderIndex {
    std::vector<TFolder> folders;  // [0] is the root
    std::unordered_map<std::string_view, uint32_t> byPath;

    // The folder of a path, made with every missing ancestor. Walks up to the nearest known
    // ancestor and back down without recursion, so a hostile path of any depth costs no stack.
    uint32_t Ensure(std::string_view path) {
        auto it = byPath.find(path);
        if (it != byPath.end()) return it->second;
        std::vector<std::string_view> missing;
        std::string_view known = path;
        for (;;) {
            missing.push_back(known);
            const size_t slash = known.rfind('/');
            known = slash == std::string_view::npos ? std::string_view() : known.substr(0, slash);
            if ((it = byPath.find(known)) != byPath.end()) break;
        }
        uint32_t parent = it->second;
        for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
            const uint32_t id = uint32_t(folders.size());
            folders.push_back(TFolder{*step, -1, {}, {}});
            folders[parent].subfolders.push_back(id);
            byPath.emplace(*step, id);
            parent = id;
        }
        return parent;
    }
};

// Deeper item paths are left out of the folder index (they stay in the item table).
constexpr size_t kMaxFolderDepth = 1024;

size_t PathDepth(std::string_view path) { return size_t(std::count(path.begin(), path.end(), '/')); }

// --- opening ---

std::shared_ptr<TOVArchiveCatalog> TOVArchiveCatalog::Open(const std::string& fileName, const std::string& password) {
    TFileStamp stamp;
    if (!StampOf(fileName, stamp)) throw EOV7zException(FormatText("Cannot open file \"%s\"", fileName.c_str()));
    TRegistry& registry = Registry();
    {
        std::vector<std::shared_ptr<TOVArchiveCatalog>> released;  // let go of after the lock
        std::lock_guard lock(registry.lock);
        auto found = registry.Find(fileName, stamp);
        released.swap(registry.leaving);
        if (found) {
            if (!password.empty() && found->Password().empty()) found->SetPassword(password);
            return found;
        }
    }
    // Opened outside the registry's lock: other archives are not held up meanwhile.
    std::shared_ptr<TOVArchiveCatalog> opened(new TOVArchiveCatalog(fileName, password));
    opened->openedFile_ = {uint64_t(stamp.device), uint64_t(stamp.inode), int64_t(stamp.size), stamp.modified};
    std::vector<std::shared_ptr<TOVArchiveCatalog>> released;  // let go of after the lock
    std::lock_guard lock(registry.lock);
    auto raced = registry.Find(fileName, stamp);
    if (!raced) registry.Add(fileName, stamp, opened);
    released.swap(registry.leaving);
    return raced ? raced : opened;
}

bool TOVArchiveCatalog::ChangedOnDisk() const {
    if (openedFile_.Inode == 0 && openedFile_.Size == 0 && openedFile_.ModifiedNs == 0) return false;  // not a file
    TFileStamp stamp;
    if (!StampOf(fileName_, stamp)) return true;
    return uint64_t(stamp.device) != openedFile_.Device || uint64_t(stamp.inode) != openedFile_.Inode ||
           int64_t(stamp.size) != openedFile_.Size || stamp.modified != openedFile_.ModifiedNs;
}

std::string TOVArchiveCatalog::ChangedOnDiskMessage() const {
    std::string message(1, '"');
    message += ov::ExtractFileName(fileName_);
    return message + "\" has changed on disk since it was read. Press F5 to read it again.";
}

void TOVArchiveCatalog::ForgetAll() {
    TRegistry& registry = Registry();
    std::deque<std::shared_ptr<TOVArchiveCatalog>> dropped;
    {
        std::lock_guard lock(registry.lock);
        registry.byName.clear();
        dropped.swap(registry.recent);
    }
}

TOVArchiveCatalog::TOVArchiveCatalog(std::string fileName, const std::string& password)
    : fileName_(std::move(fileName)), formatId_(ArchiveFormatForFile(fileName_)), password_(password) {
    I7zArchiveReaderPtr reader;
    try {
        reader = OpenReader();
    } catch (const EOVException& error) {
        // An encrypted list of names: the last password that worked elsewhere may open it.
        const std::string lastGood = LastGoodPassword();
        if (!password_.empty() || lastGood.empty() || error.Kind() != TOVErrorKind::PasswordRequired) throw;
        password_ = lastGood;
        reader = OpenReader();
    }
    formatId_ = reader->FormatId();  // the handler that accepted the data, maybe by its signature
    ReadTable(*reader);
    idle_.push_back(std::move(reader));
}

TOVArchiveCatalog::~TOVArchiveCatalog() = default;

I7zArchiveReaderPtr TOVArchiveCatalog::OpenReader() const {
    std::string password;
    {
        std::lock_guard lock(lock_);
        password = password_;
    }
    return OpenArchiveReader(fileName_, formatId_, password, false);
}

void TOVArchiveCatalog::ReadTable(I7zArchiveReader& reader) {
    const int32_t count = reader.ItemCount();
    items_.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // One form for every path, the one extraction writes: "./a", "a//b", "/a" and "../a" are
        // listed where their files land (the root folder's own item "." has no path at all).
        std::string path;
        for (const std::string& part : SafePathParts(reader.ItemPath(i))) path += (path.empty() ? "" : "/") + part;
        TItem& item = items_[size_t(i)];
        item.pathStart = paths_.size();
        item.pathLength = uint32_t(path.size());
        const size_t slash = path.rfind('/');
        item.nameOffset = slash == std::string::npos ? 0 : uint32_t(slash + 1);
        paths_ += path;
        item.size = reader.ItemSize(i);
        item.isFolder = reader.ItemIsFolder(i);
        item.isEncrypted = reader.ItemIsEncrypted(i);
        // Told once here: the thumbnail engine asks under its lock, for every queued request.
        item.isArchiveByName = !item.isFolder && IsArchivePath(path.substr(item.nameOffset), false);
        item.createTime = reader.ItemFileTime(i, true);
        item.editTime = reader.ItemFileTime(i, false);
        item.hasCRC = reader.ItemCRC(i, item.crc);
        anyEncrypted_ = anyEncrypted_ || item.isEncrypted;
    }
    paths_.shrink_to_fit();
    solid_ = reader.ArchiveIsSolid();
    damage_ = reader.Damage();
    exactPaths_ = std::make_unique<TPathHash>(*this, false);
}

// --- the item table ---

std::string_view TOVArchiveCatalog::ItemPath(int32_t index) const {
    if (!IsValidIndex(index)) return {};
    const TItem& item = items_[size_t(index)];
    return std::string_view(paths_).substr(item.pathStart, item.pathLength);
}

std::string_view TOVArchiveCatalog::ItemName(int32_t index) const {
    return IsValidIndex(index) ? ItemPath(index).substr(items_[size_t(index)].nameOffset) : std::string_view();
}

int64_t TOVArchiveCatalog::ItemSize(int32_t index) const { return IsValidIndex(index) ? items_[size_t(index)].size : 0; }
bool TOVArchiveCatalog::ItemIsFolder(int32_t index) const { return IsValidIndex(index) && items_[size_t(index)].isFolder; }
bool TOVArchiveCatalog::ItemIsArchiveByName(int32_t index) const {
    return IsValidIndex(index) && items_[size_t(index)].isArchiveByName;
}
bool TOVArchiveCatalog::ItemIsEncrypted(int32_t index) const {
    return IsValidIndex(index) && items_[size_t(index)].isEncrypted;
}
TDateTime TOVArchiveCatalog::ItemCreateDate(int32_t index) const {
    const uint64_t time = IsValidIndex(index) ? items_[size_t(index)].createTime : 0;
    return time ? FileTimeToLocalDateTime(time) : 0;
}
bool TOVArchiveCatalog::ItemCRC(int32_t index, uint32_t& crc) const {
    if (!IsValidIndex(index) || !items_[size_t(index)].hasCRC) return false;
    crc = items_[size_t(index)].crc;
    return true;
}

TDateTime TOVArchiveCatalog::ItemEditDate(int32_t index) const {
    const uint64_t time = IsValidIndex(index) ? items_[size_t(index)].editTime : 0;
    return time ? FileTimeToLocalDateTime(time) : 0;
}

int32_t TOVArchiveCatalog::IndexOfPath(std::string_view path) const {
    if (path.empty()) return -1;
    // A hostile archive may store "/abs/x.jpg": the path as given first.
    if (path.front() == '/') {
        const int32_t stored = exactPaths_->Find(path);
        if (stored >= 0) return stored;
        path.remove_prefix(1);
        if (path.empty()) return -1;
    }
    const int32_t exact = exactPaths_->Find(path);
    return exact >= 0 ? exact : CaselessPaths().Find(path);
}

const TOVArchiveCatalog::TPathHash& TOVArchiveCatalog::CaselessPaths() const {
    std::call_once(caselessOnce_, [this] { caselessPaths_ = std::make_unique<TPathHash>(*this, true); });
    return *caselessPaths_;
}

const TOVArchiveCatalog::TFolderIndex& TOVArchiveCatalog::Folders() const {
    std::call_once(foldersOnce_, [this] {
        auto index = std::make_unique<TFolderIndex>();
        index->folders.push_back(TFolder{});
        index->byPath.emplace(std::string_view(), 0);
        for (int32_t i = 0; i < Count(); ++i) {
            const std::string_view path = ItemPath(i);
            if (PathDepth(path) > kMaxFolderDepth) {
                GlobalSettings().AppendToLog(FormatText("Archive item %d nested deeper than %zu folders: left out of the folder list",
                                                        int(i), kMaxFolderDepth));
                continue;
            }
            if (path.empty()) continue;  // the archive's root folder itself
            const size_t slash = path.rfind('/');
            const uint32_t parent = index->Ensure(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
            index->folders[parent].items.push_back(i);
            if (ItemIsFolder(i) && !path.empty()) {
                TFolder& own = index->folders[index->Ensure(path)];
                if (own.item < 0) own.item = i;
            }
        }
        folders_ = std::move(index);
    });
    return *folders_;
}

std::vector<TOVCatalogChild> TOVArchiveCatalog::Children(std::string_view folder) const {
    const TFolderIndex& index = Folders();
    auto it = index.byPath.find(NormalFolder(folder));
    std::vector<TOVCatalogChild> children;
    if (it == index.byPath.end()) return children;
    const TFolder& parent = index.folders[it->second];
    for (uint32_t id : parent.subfolders) {
        const TFolder& sub = index.folders[id];
        if (sub.item >= 0) continue;  // listed with the items
        const size_t slash = sub.path.rfind('/');
        children.push_back({std::string(slash == std::string_view::npos ? sub.path : sub.path.substr(slash + 1)), -1, true});
    }
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    for (int32_t item : parent.items) children.push_back({std::string(ItemName(item)), item, ItemIsFolder(item)});
    return children;
}

std::vector<std::string> TOVArchiveCatalog::SubfolderNames(std::string_view folder) const {
    const TFolderIndex& index = Folders();
    auto it = index.byPath.find(NormalFolder(folder));
    std::vector<std::string> names;
    if (it == index.byPath.end()) return names;
    const TFolder& parent = index.folders[it->second];
    names.reserve(parent.subfolders.size());
    for (uint32_t id : parent.subfolders) {
        const std::string_view path = index.folders[id].path;
        const size_t slash = path.rfind('/');
        names.emplace_back(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    return names;
}

bool TOVArchiveCatalog::HasSubfolders(std::string_view folder) const {
    const TFolderIndex& index = Folders();
    auto it = index.byPath.find(NormalFolder(folder));
    return it != index.byPath.end() && !index.folders[it->second].subfolders.empty();
}

// --- passwords ---

std::string TOVArchiveCatalog::Password() const {
    std::lock_guard lock(lock_);
    return password_;
}

uint64_t TOVArchiveCatalog::PasswordGeneration() const {
    std::lock_guard lock(lock_);
    return passwordGeneration_;
}

void TOVArchiveCatalog::SetPassword(const std::string& password) {
    std::lock_guard lock(lock_);
    if (password == password_) return;
    password_ = password;
    ++passwordGeneration_;
}

void TOVArchiveCatalog::NotePasswordThatWorked(const std::string& password) {
    if (!password.empty()) SetPassword(password);
}

void TOVArchiveCatalog::SetPasswordAfter(uint64_t failedGeneration, const std::string& password) {
    std::lock_guard lock(lock_);
    if (passwordGeneration_ != failedGeneration) return;
    password_ = password;
    ++passwordGeneration_;
}

// --- handles ---

TOVArchiveCatalog::THandle::THandle(std::shared_ptr<TOVArchiveCatalog> owner, I7zArchiveReaderPtr reader)
    : owner_(std::move(owner)), reader_(std::move(reader)) {}

TOVArchiveCatalog::THandle::~THandle() {
    if (owner_ && reader_) owner_->GiveBack(std::move(reader_));
}

I7zArchiveReader& TOVArchiveCatalog::THandle::Reader() const { return *reader_; }

TOVArchiveCatalog::THandle TOVArchiveCatalog::AcquireHandle() {
    // Rewritten since it was listed, the file's item numbers may name other items: nothing is
    // read from it through this catalogue (a new one lists it again).
    if (ChangedOnDisk()) throw EOV7zException(ChangedOnDiskMessage(), TOVErrorKind::ChangedOnDisk);
    {
        std::lock_guard lock(lock_);
        ++lent_;
        if (!idle_.empty()) {
            I7zArchiveReaderPtr reader = std::move(idle_.back());
            idle_.pop_back();
            return THandle(shared_from_this(), std::move(reader));
        }
    }
    try {
        return THandle(shared_from_this(), OpenReader());  // other threads hold the others
    } catch (...) {
        std::lock_guard lock(lock_);
        --lent_;
        throw;
    }
}

void TOVArchiveCatalog::GiveBack(I7zArchiveReaderPtr reader) {
    // Handlers drop their callbacks so that nothing of a finished caller stays reachable.
    reader->SetItemDoneHandler(nullptr);
    reader->SetProgressHandler(nullptr, nullptr);
    std::vector<I7zArchiveReaderPtr> closing;  // closed after the lock is left
    std::lock_guard lock(lock_);
    --lent_;
    // While other threads read, a returned handle waits for them; once nobody reads, one stays.
    const size_t keep = lent_ > 0 ? size_t(kMaxIdleHandles) : 1;
    if (idle_.size() < keep) idle_.push_back(std::move(reader));
    else closing.push_back(std::move(reader));
    while (idle_.size() > keep) {
        closing.push_back(std::move(idle_.back()));
        idle_.pop_back();
    }
}

size_t TOVArchiveCatalog::TableMemory() const {
    return items_.capacity() * sizeof(TItem) + exactPaths_->Memory() + (paths_.capacity() - paths_.size());
}

int TOVArchiveCatalog::IdleHandles() const {
    std::lock_guard lock(lock_);
    return int(idle_.size());
}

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
