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
    std::shared_ptr<TOVArchiveCatalog> parent;
    std::string item;
    if (!StampOf(fileName, stamp)) {
        // An archive inside an archive is known by its outermost file.
        parent = OpenParent(fileName, item);
        if (!parent) throw EOV7zException(FormatText("Cannot open file \"%s\"", fileName.c_str()));
        const TFileIdentity& outer = parent->openedFile_;
        stamp = {dev_t(outer.Device), ino_t(outer.Inode), off_t(outer.Size), outer.ModifiedNs};
    }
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
    const int depth = parent ? parent->depth_ + 1 : 1;
    std::shared_ptr<TOVArchiveCatalog> opened(
        new TOVArchiveCatalog(fileName, password, parent ? CopyOf(std::move(parent), item, fileName) : TInside{}));
    opened->depth_ = depth;
    opened->openedFile_ = {uint64_t(stamp.device), uint64_t(stamp.inode), int64_t(stamp.size), stamp.modified};
    std::vector<std::shared_ptr<TOVArchiveCatalog>> released;  // let go of after the lock
    std::lock_guard lock(registry.lock);
    auto raced = registry.Find(fileName, stamp);
    if (!raced) registry.Add(fileName, stamp, opened);
    released.swap(registry.leaving);
    return raced ? raced : opened;
}

bool TOVArchiveCatalog::ChangedOnDisk() const {
    if (inside_.parent) return inside_.parent->ChangedOnDisk();
    if (openedFile_.Inode == 0 && openedFile_.Size == 0 && openedFile_.ModifiedNs == 0) return false;  // not a file
    TFileStamp stamp;
    if (!StampOf(fileName_, stamp)) return true;
    return uint64_t(stamp.device) != openedFile_.Device || uint64_t(stamp.inode) != openedFile_.Inode ||
           int64_t(stamp.size) != openedFile_.Size || stamp.modified != openedFile_.ModifiedNs;
}

std::string TOVArchiveCatalog::ChangedOnDiskMessage() const {
    if (inside_.parent) return inside_.parent->ChangedOnDiskMessage();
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

TOVArchiveCatalog::TOVArchiveCatalog(std::string fileName, const std::string& password, TInside inside)
    : fileName_(std::move(fileName)), inside_(std::move(inside)), formatId_(ArchiveFormatForFile(fileName_)), password_(password) {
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
    return OpenArchiveReader(ReadPath(), formatId_, password, false);
}

// A folder named like an archive is a folder, not an archive inside this one: paths through it
// are not split there.
void TOVArchiveCatalog::NoteFolderIfNamedLikeArchive(std::string_view path) const {
    const size_t slash = path.rfind('/');
    if (NameHasArchiveExtension(slash == std::string_view::npos ? path : path.substr(slash + 1)))
        NoteFolderNamedLikeArchive(ArchiveEntryPath(fileName_, std::string(path)));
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
        item.isArchiveByName = !item.isFolder && NameHasArchiveExtension(std::string_view(path).substr(item.nameOffset));
        if (item.isFolder) NoteFolderIfNamedLikeArchive(path);  // folders known from deeper paths: Folders()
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
        for (const TFolder& folder : index->folders)
            if (folder.item < 0 && !folder.path.empty()) NoteFolderIfNamedLikeArchive(folder.path);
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
