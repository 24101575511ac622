#include "thumbnails/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "platform/open_copies.h"
#include "platform/special_folders.h"
#include "thumbnails/thumbnail_cache_db.h"
#include "thumbnails/thumbnail_codec.h"

namespace {

// Each layout has a file of its own: two installed versions never set each other's file aside.
const std::string kFileName = "thumbnails-v" + std::to_string(kThumbCacheSchemaVersion) + ".db";
// A writer waits this long for another process's transaction, then drops its write.
constexpr int kWriteBusyMs = 2000;
// A look-up waits at most this long (WAL readers are rarely held up at all), then misses.
constexpr int kReadBusyMs = 100;
// Rows waiting to be marked used are written by the look-up itself beyond this many (a
// transaction of a few milliseconds; a screenful asked again adds none).
constexpr size_t kTouchFlushCount = 1024;
// What the stored bytes are.
constexpr int64_t kFormatWebP = 1;
constexpr int64_t kFormatWebPWithAlpha = 2;

#define QUORVIX_KEY_MATCH                                                                                       \
    "archive = ?1 AND device = ?2 AND inode = ?3 AND size = ?4 AND mtime = ?5 AND item = ?6 AND item_size = ?7 " \
    "AND item_mtime = ?8 AND crc = ?9 AND has_crc = ?10 AND box_w = ?11 AND box_h = ?12 AND flags = ?13"

const char* const kFindSql = "SELECT rowid, width, height, exif_date, format, bytes, data FROM thumbs WHERE " QUORVIX_KEY_MATCH;
const char* const kContainsSql = "SELECT 1 FROM thumbs WHERE " QUORVIX_KEY_MATCH;
const char* const kTotalsSql = "SELECT bytes, entries FROM totals";
const char* const kUpsertSql =
    "INSERT INTO thumbs(archive, device, inode, size, mtime, item, item_size, item_mtime, crc, has_crc, box_w, box_h, "
    "flags, width, height, exif_date, format, bytes, used, data) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
    "ON CONFLICT(archive, device, inode, size, mtime, item, item_size, item_mtime, crc, has_crc, box_w, box_h, flags) "
    "DO UPDATE SET width = excluded.width, height = excluded.height, exif_date = excluded.exif_date, "
    "format = excluded.format, bytes = excluded.bytes, used = excluded.used, data = excluded.data";
const char* const kTouchSql = "UPDATE thumbs SET used = ?1 WHERE rowid = ?2";
const char* const kDropSql = "DELETE FROM thumbs WHERE rowid = ?1";
const char* const kDropStaleSql =
    "DELETE FROM thumbs WHERE archive = ?1 AND NOT (device = ?2 AND inode = ?3 AND size = ?4 AND mtime = ?5)";
const char* const kClockSql = "SELECT coalesce(max(used), 0) + 1 FROM thumbs";
const char* const kLeastUsedSql = "SELECT rowid, bytes FROM thumbs ORDER BY used, rowid";

#undef QUORVIX_KEY_MATCH

// Unsigned values are stored as SQLite's signed integers, bit for bit.
int64_t Signed(uint64_t value) { return static_cast<int64_t>(value); }

void BindIdentity(TSqliteStatement& statement, const TOVArchiveIdentity& archive) {
    statement.Bind(1, archive.Path);
    statement.Bind(2, Signed(archive.Device));
    statement.Bind(3, Signed(archive.Inode));
    statement.Bind(4, archive.Size);
    statement.Bind(5, archive.ModifiedNs);
}

void BindKey(TSqliteStatement& statement, const TOVThumbCacheKey& key) {
    BindIdentity(statement, key.Archive);
    statement.Bind(6, key.ItemPath);
    statement.Bind(7, key.ItemSize);
    statement.Bind(8, Signed(key.ItemModified));
    statement.Bind(9, int64_t(key.ItemCRC));
    statement.Bind(10, int64_t(key.HasCRC));
    statement.Bind(11, int64_t(key.BoxWidth));
    statement.Bind(12, int64_t(key.BoxHeight));
    statement.Bind(13, int64_t(key.Flags));
}

// Makes the folder and the ones above it when missing; the folder private even when it was made
// earlier, since the thumbnails show what the user's archives hold. False when it is no folder of the user's.
bool MakeFolder(const std::string& folder) {
    std::error_code ignored;
    const std::filesystem::path path(folder);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    return PrivateFolder(folder);
}

// The database and its companions readable by the user alone (SQLite makes the companions with
// the database's mode).
void MakeFilePrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
}

// Which file a path names now: a file set aside and made anew is another one.
struct TFileId {
    uint64_t Device = 0, Inode = 0;
    bool operator==(const TFileId&) const = default;
};

TFileId FileId(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

int64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

struct TReader {
    TSqliteDb db;  // first: the statements go before it
    TSqliteStatement find, contains, totals;
};

struct TWriter {
    TSqliteDb db;
    TSqliteStatement upsert, touch, drop, dropStale, clock, leastUsed, totals;
};

// A thumbnail ready to be written: encoded before any lock is taken.
struct TEncoded {
    const TOVThumbCacheKey* Key = nullptr;
    const TOVThumbResult* Result = nullptr;
    TOVEncodedThumbnail Thumb;
};

// A row as a look-up found it, decoded after the lock is let go.
struct TFound {
    bool Found = false;
    int64_t Row = 0;
    int Width = 0, Height = 0;
    double ExifDate = 0;
    int64_t Format = 0;
    std::vector<uint8_t> Bytes;
};

enum class TDecoded : uint8_t { None, Hit, Damaged };

// Decodes the rows found into results; many of them on a few threads: a thumbnail takes about
// 0.15 ms, so a screenful on one thread would hold the caller for tens of milliseconds.
std::vector<TDecoded> DecodeFound(const std::vector<TFound>& found, std::vector<std::optional<TOVThumbResult>>& results) {
    constexpr size_t kMaxThreads = 4, kRowsPerThread = 32;
    std::vector<TDecoded> decoded(found.size(), TDecoded::None);
    auto decode = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const TFound& row = found[i];
            if (!row.Found) continue;
            try {
                std::unique_ptr<TOVBitmap> bitmap;
                if (row.Format == kFormatWebP || row.Format == kFormatWebPWithAlpha)
                    bitmap = DecodeThumbnail(row.Bytes.data(), row.Bytes.size(), row.Format == kFormatWebPWithAlpha);
                if (!bitmap) {
                    decoded[i] = TDecoded::Damaged;
                    continue;
                }
                TOVThumbResult& result = results[i].emplace();
                result.Bitmap = std::move(bitmap);
                result.OriginalWidth = row.Width;
                result.OriginalHeight = row.Height;
                result.ExifDate = row.ExifDate;
                decoded[i] = TDecoded::Hit;
            } catch (const std::exception&) {
                results[i].reset();  // out of memory: a miss, the row stays
            }
        }
    };
    const size_t rows = size_t(std::count_if(found.begin(), found.end(), [](const TFound& row) { return row.Found; }));
    const size_t threads = std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(), rows / kRowsPerThread), 1,
                                              kMaxThreads);
    const size_t slice = (found.size() + threads - 1) / threads;
    {
        std::vector<std::jthread> helpers;  // joined when the block ends
        for (size_t t = 1; t < threads; ++t) {
            const size_t begin = std::min(found.size(), t * slice), end = std::min(found.size(), begin + slice);
            try {
                helpers.emplace_back(decode, begin, end);
            } catch (const std::system_error&) {
                decode(begin, end);  // no thread to be had: this one does it
            }
        }
        decode(0, std::min(found.size(), slice));
    }
    return decoded;
}

}  // namespace

TOVArchiveIdentity TOVArchiveIdentity::OfFile(const std::string& path) {
    TOVArchiveIdentity identity;
    identity.Path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return identity;
    identity.Device = uint64_t(info.st_dev);
    identity.Inode = uint64_t(info.st_ino);
    identity.Size = int64_t(info.st_size);
    identity.ModifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
    return identity;
}

int ThumbKeyFlags(const TOVThumbRequest& request) {
    return (request.AdjustOrientation ? kThumbKeyOriented : 0) | (request.AllowEmbedded ? kThumbKeyEmbedded : 0) |
           (request.Enlarge ? kThumbKeyEnlarged : 0);
}

// Two connections: a look-up reads its snapshot of the WAL while a Store of another thread
// writes. Lock order: writeMutex, then readMutex, then pendingMutex.
struct TOVThumbnailCache::TImpl {
    std::string path;
    std::atomic<int64_t> cap;
    std::atomic<bool> enabled{false};
    // Off after the disk was found full once: each failed write would otherwise evict more.
    bool writable = true;
    std::atomic<uint64_t> generation{0};  // counts the openings: which file a row number belongs to

    std::mutex writeMutex;  // the writer, and closing or opening both connections
    std::unique_ptr<TWriter> writer;
    std::mutex readMutex;
    std::unique_ptr<TReader> reader;
    TFileId file;  // the one the connections opened

    // Hits to be marked used and rows that did not decode, for the next write transaction:
    // a look-up stays a pure read.
    std::mutex pendingMutex;
    std::unordered_set<int64_t> touched, broken;
    uint64_t pendingGeneration = 0;

    TImpl(const std::string& folder, int64_t capBytes) : cap(std::max<int64_t>(0, capBytes)) {
        if (folder.empty()) return;
        path = folder + (folder.back() == '/' ? "" : "/") + kFileName;
        if (!MakeFolder(folder)) return;
        std::scoped_lock lock(writeMutex, readMutex);
        enabled = OpenLocked();
    }

    ~TImpl() {
        std::lock_guard lock(writeMutex);
        try {
            WriteBrieflyLocked();  // the marks of use still waiting
        } catch (const std::exception&) {
        }
    }

    // Both mutexes held. A damaged file (or one of another layout) is set aside once and made
    // anew. A file that stays locked by another process beyond the timeout, or that cannot be
    // written, leaves the cache off for this object: thumbnails are then made every time.
    bool OpenLocked() {
        CloseLocked();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const TFileId before = FileId(path);
            const TSqliteOpen outcome = TryOpenLocked();
            if (outcome == TSqliteOpen::Ready) return true;
            CloseLocked();
            if (outcome != TSqliteOpen::Damaged) return false;
            // Unless another process has put a new file there meanwhile.
            if (FileId(path) == before) SetAsideDamagedDb(path);
        }
        return false;
    }

    TSqliteOpen TryOpenLocked() {
        MakeFilePrivate(path);
        auto w = std::make_unique<TWriter>();
        TSqliteOpen outcome = OpenThumbCacheDb(path, kWriteBusyMs, w->db);
        if (outcome != TSqliteOpen::Ready) return outcome;
        auto r = std::make_unique<TReader>();
        outcome = OpenThumbCacheDb(path, kWriteBusyMs, r->db);
        if (outcome != TSqliteOpen::Ready) return outcome;
        sqlite3_busy_timeout(r->db.get(), kReadBusyMs);
        try {
            sqlite3* wdb = w->db.get();
            w->upsert = TSqliteStatement(wdb, kUpsertSql);
            w->touch = TSqliteStatement(wdb, kTouchSql);
            w->drop = TSqliteStatement(wdb, kDropSql);
            w->dropStale = TSqliteStatement(wdb, kDropStaleSql);
            w->clock = TSqliteStatement(wdb, kClockSql);
            w->leastUsed = TSqliteStatement(wdb, kLeastUsedSql);
            w->totals = TSqliteStatement(wdb, kTotalsSql);
            sqlite3* rdb = r->db.get();
            r->find = TSqliteStatement(rdb, kFindSql);
            r->contains = TSqliteStatement(rdb, kContainsSql);
            r->totals = TSqliteStatement(rdb, kTotalsSql);
        } catch (const TSqliteError& error) {
            // A statement that does not fit the tables: a file of another layout.
            const TSqliteProblem problem = ProblemOf(error.Code);
            if (problem == TSqliteProblem::Busy) return TSqliteOpen::Busy;
            return problem == TSqliteProblem::Damaged || (error.Code & 0xff) == SQLITE_ERROR ? TSqliteOpen::Damaged
                                                                                             : TSqliteOpen::Unusable;
        }
        file = FileId(path);
        writer = std::move(w);
        reader = std::move(r);
        ++generation;
        return TSqliteOpen::Ready;
    }

    void CloseLocked() {
        reader.reset();
        writer.reset();
    }

    // Both mutexes held: the file turned out damaged.
    void RecoverLocked() {
        CloseLocked();
        // Another process may have set it aside and made a new one already: then only reopen.
        if (FileId(path) == file) SetAsideDamagedDb(path);
        enabled = OpenLocked();
        std::lock_guard lock(pendingMutex);
        touched.clear();
        broken.clear();
    }

    // After a read found the file damaged; nothing when it was reopened since.
    void Recover(uint64_t seenGeneration) {
        std::scoped_lock lock(writeMutex, readMutex);
        if (generation == seenGeneration && writer) RecoverLocked();
    }

    void Remember(uint64_t seenGeneration, const std::vector<int64_t>& hits, const std::vector<int64_t>& bad,
                  size_t& waiting) {
        std::lock_guard lock(pendingMutex);
        if (seenGeneration != pendingGeneration) {
            touched.clear();
            broken.clear();
            pendingGeneration = seenGeneration;
        }
        touched.insert(hits.begin(), hits.end());
        broken.insert(bad.begin(), bad.end());
        waiting = touched.size() + broken.size();
    }

    void TakePending(std::unordered_set<int64_t>& hits, std::unordered_set<int64_t>& bad) {
        std::lock_guard lock(pendingMutex);
        if (pendingGeneration == generation) {
            hits.swap(touched);
            bad.swap(broken);
        }
        touched.clear();
        broken.clear();
    }

    // One read transaction over the reader's snapshot. Busy or damaged: reset() (every key
    // misses this time), and a damaged file is set aside. False when nothing was read.
    template <typename TRead, typename TReset>
    bool ReadTransaction(uint64_t& seenGeneration, TRead read, TReset reset) {
        bool damaged = false;
        {
            std::lock_guard lock(readMutex);
            if (!reader) return false;
            seenGeneration = generation;
            sqlite3* db = reader->db.get();
            try {
                SqliteExec(db, "BEGIN");  // one snapshot for all of them
                read();
                SqliteExec(db, "COMMIT");
            } catch (const TSqliteError& error) {
                SqliteRollback(db);
                damaged = ProblemOf(error.Code) == TSqliteProblem::Damaged;
                reset();
            } catch (const std::exception&) {
                SqliteRollback(db);  // an open read would keep the WAL from being cut back
                throw;
            }
        }
        if (damaged) Recover(seenGeneration);
        return !damaged;
    }

    void Find(const std::vector<TOVThumbCacheKey>& keys, std::vector<std::optional<TOVThumbResult>>& results) {
        std::vector<TFound> found(keys.size());
        uint64_t seenGeneration = 0;
        const bool read = ReadTransaction(
            seenGeneration,
            [&] {
                for (size_t i = 0; i < keys.size(); ++i) {
                    if (!keys[i].Archive.Known()) continue;
                    TSqliteStatement& find = reader->find;
                    TSqliteUse use(find);
                    BindKey(find, keys[i]);
                    if (!find.Step()) continue;
                    TFound& row = found[i];
                    row.Found = true;
                    row.Row = find.Int(0);
                    row.Width = int(find.Int(1));
                    row.Height = int(find.Int(2));
                    row.ExifDate = find.Real(3);
                    row.Format = find.Int(4);
                    size_t size = 0;
                    const uint8_t* data = find.Blob(6, size);
                    // A length that disagrees with the bytes: a damaged row, dropped below.
                    if (data && int64_t(size) == find.Int(5)) row.Bytes.assign(data, data + size);
                }
            },
            [&] { found.assign(keys.size(), TFound{}); });
        if (!read) return;

        std::vector<int64_t> hits, bad;
        const std::vector<TDecoded> decoded = DecodeFound(found, results);
        for (size_t i = 0; i < found.size(); ++i) {
            if (decoded[i] == TDecoded::Hit) hits.push_back(found[i].Row);
            if (decoded[i] == TDecoded::Damaged) bad.push_back(found[i].Row);
        }
        if (hits.empty() && bad.empty()) return;
        size_t waiting = 0;
        Remember(seenGeneration, hits, bad, waiting);
        if (waiting >= kTouchFlushCount) {
            // Only when no Store is writing: that one is about to take them anyway.
            std::unique_lock lock(writeMutex, std::try_to_lock);
            if (lock.owns_lock()) WriteBrieflyLocked();
        }
    }

    void Contains(const std::vector<TOVThumbCacheKey>& keys, std::vector<bool>& results) {
        uint64_t seenGeneration = 0;
        ReadTransaction(
            seenGeneration,
            [&] {
                for (size_t i = 0; i < keys.size(); ++i) {
                    if (!keys[i].Archive.Known()) continue;
                    TSqliteUse use(reader->contains);
                    BindKey(reader->contains, keys[i]);
                    results[i] = reader->contains.Step();
                }
            },
            [&] { results.assign(keys.size(), false); });
    }

    // writeMutex held: the marks of use waiting, not worth holding up a look-up or the
    // program's exit for long while another process writes (then they are dropped).
    void WriteBrieflyLocked() {
        if (!writer) return;
        sqlite3_busy_timeout(writer->db.get(), kReadBusyMs);
        try {
            WriteLocked({});
        } catch (const std::exception&) {
            if (writer) sqlite3_busy_timeout(writer->db.get(), kWriteBusyMs);
            throw;
        }
        if (writer) sqlite3_busy_timeout(writer->db.get(), kWriteBusyMs);
    }

    // writeMutex held: one transaction for the marks of use waiting, the entries, and eviction.
    void WriteLocked(const std::vector<TEncoded>& entries) {
        if (!writer || !writable) return;
        std::unordered_set<int64_t> hits, bad;
        TakePending(hits, bad);
        if (entries.empty() && hits.empty() && bad.empty()) return;
        sqlite3* db = writer->db.get();
        try {
            SqliteExec(db, "BEGIN IMMEDIATE");
            // One clock for all processes: the largest mark of use in the file, plus one.
            int64_t tick = 1;
            {
                TSqliteUse use(writer->clock);
                if (writer->clock.Step()) tick = writer->clock.Int(0);
            }
            for (const int64_t row : hits) {
                TSqliteUse use(writer->touch);
                writer->touch.Bind(1, tick);
                writer->touch.Bind(2, row);
                writer->touch.Step();
            }
            for (const int64_t row : bad) DropRow(row);
            DropStale(entries);
            for (const TEncoded& entry : entries) Upsert(entry, tick + 1);
            const int64_t stored = StoredBytes();
            const int64_t limit = cap;
            // Down to 90 % of the cap, so that the next few stores need not evict again.
            if (stored > limit) EvictBytes(stored - (limit - limit / 10));
            SqliteExec(db, "COMMIT");
        } catch (const TSqliteError& error) {
            SqliteRollback(db);
            switch (ProblemOf(error.Code)) {
            case TSqliteProblem::Damaged: {
                std::lock_guard lock(readMutex);
                RecoverLocked();
                break;
            }
            case TSqliteProblem::Full:
                MakeRoomLocked();
                writable = false;
                break;
            default: break;  // busy beyond the timeout, or the file cannot be written: dropped
            }
        } catch (const std::exception&) {
            SqliteRollback(db);  // out of memory: dropped, and no transaction left open
            throw;
        }
    }

    // A file rewritten under the same name makes the thumbnails of its earlier self useless.
    void DropStale(const std::vector<TEncoded>& entries) {
        std::set<std::tuple<std::string, uint64_t, uint64_t, int64_t, int64_t>> done;
        for (const TEncoded& entry : entries) {
            const TOVArchiveIdentity& archive = entry.Key->Archive;
            if (!done.emplace(archive.Path, archive.Device, archive.Inode, archive.Size, archive.ModifiedNs).second) continue;
            TSqliteUse use(writer->dropStale);
            BindIdentity(writer->dropStale, archive);
            writer->dropStale.Step();
        }
    }

    void Upsert(const TEncoded& entry, int64_t used) {
        TSqliteStatement& upsert = writer->upsert;
        TSqliteUse use(upsert);
        BindKey(upsert, *entry.Key);
        upsert.Bind(14, int64_t(entry.Result->OriginalWidth));
        upsert.Bind(15, int64_t(entry.Result->OriginalHeight));
        upsert.Bind(16, double(entry.Result->ExifDate));
        upsert.Bind(17, entry.Thumb.HasAlpha ? kFormatWebPWithAlpha : kFormatWebP);
        upsert.Bind(18, int64_t(entry.Thumb.Bytes.size()));
        upsert.Bind(19, used);
        upsert.BindBlob(20, entry.Thumb.Bytes.data(), entry.Thumb.Bytes.size());
        upsert.Step();
    }

    void DropRow(int64_t row) {
        TSqliteUse use(writer->drop);
        writer->drop.Bind(1, row);
        writer->drop.Step();
    }

    int64_t StoredBytes() {
        TSqliteUse use(writer->totals);
        return writer->totals.Step() ? writer->totals.Int(0) : 0;
    }

    // Inside a write transaction: removes the least recently used rows until excess bytes are gone.
    void EvictBytes(int64_t excess) {
        std::vector<int64_t> victims;
        {
            TSqliteUse use(writer->leastUsed);
            int64_t freed = 0;
            while (freed < excess && writer->leastUsed.Step()) {
                victims.push_back(writer->leastUsed.Int(0));
                freed += writer->leastUsed.Int(1);
            }
        }
        for (const int64_t row : victims) DropRow(row);
    }

    // The disk is full: a tenth of the thumbnails goes, so that the disk keeps some room.
    void MakeRoomLocked() {
        sqlite3* db = writer->db.get();
        try {
            SqliteExec(db, "BEGIN IMMEDIATE");
            EvictBytes(StoredBytes() / 10);
            SqliteExec(db, "COMMIT");
        } catch (const TSqliteError&) {
            SqliteRollback(db);
        } catch (const std::exception&) {
            SqliteRollback(db);
            throw;
        }
    }

    // Look-ups go on meanwhile: only the deletion holds the read lock, not the VACUUM.
    bool Clear() {
        std::lock_guard writeLock(writeMutex);
        // Set-aside copies hold pictures of earlier archives too, as does the file of the
        // releases before the files had their layout's number.
        const std::string legacy = std::filesystem::path(path).replace_filename("thumbnails.db").string();
        for (const std::string& file : {path + ".damaged", legacy, legacy + ".damaged"})
            for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
        sqlite3* db = nullptr;
        {
            std::lock_guard readLock(readMutex);
            if (!writer) return false;
            {
                std::lock_guard lock(pendingMutex);
                touched.clear();
                broken.clear();
            }
            db = writer->db.get();
            try {
                SqliteExec(db, "BEGIN IMMEDIATE; DELETE FROM thumbs; COMMIT");
            } catch (const TSqliteError& error) {
                SqliteRollback(db);
                if (ProblemOf(error.Code) != TSqliteProblem::Damaged) return false;
                RecoverLocked();  // the new file is empty
                return bool(writer);
            }
        }
        writable = true;  // room was made
        // The rows are gone; giving the space back may fail when another process reads just now.
        try {
            SqliteExec(db, "VACUUM; PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const TSqliteError&) {
        }
        return true;
    }

    TUsage Usage() {
        TUsage usage;
        uint64_t seenGeneration = 0;
        bool damaged = false;
        {
            std::lock_guard lock(readMutex);
            if (!reader) return usage;
            seenGeneration = generation;
            try {
                TSqliteUse use(reader->totals);
                if (reader->totals.Step()) {
                    usage.Bytes = reader->totals.Int(0);
                    usage.Entries = reader->totals.Int(1);
                }
            } catch (const TSqliteError& error) {
                damaged = ProblemOf(error.Code) == TSqliteProblem::Damaged;
            }
        }
        if (damaged) Recover(seenGeneration);
        usage.FileBytes = FileSize(path) + FileSize(path + "-wal");
        return usage;
    }
};

TOVThumbnailCache::TOVThumbnailCache(std::string folder, int64_t capBytes) {
    try {
        impl_ = std::make_unique<TImpl>(folder, capBytes);
    } catch (const std::exception&) {
        impl_.reset();  // off
    }
}

TOVThumbnailCache::~TOVThumbnailCache() = default;

std::string TOVThumbnailCache::DefaultFolder() {
    const std::string cache = UserCacheFolder();
    return cache.empty() ? std::string() : cache + "/quorvix";
}

bool TOVThumbnailCache::Enabled() const { return impl_ && impl_->enabled; }

std::string TOVThumbnailCache::FileName() const { return impl_ ? impl_->path : std::string(); }

std::vector<std::optional<TOVThumbResult>> TOVThumbnailCache::Find(const std::vector<TOVThumbCacheKey>& keys) {
    std::vector<std::optional<TOVThumbResult>> results(keys.size());
    if (!Enabled() || keys.empty()) return results;
    try {
        impl_->Find(keys, results);
    } catch (const std::exception&) {
        // Out of memory: what was found so far stands.
    }
    return results;
}

std::vector<bool> TOVThumbnailCache::Contains(const std::vector<TOVThumbCacheKey>& keys) {
    std::vector<bool> results(keys.size(), false);
    if (!Enabled() || keys.empty()) return results;
    try {
        impl_->Contains(keys, results);
    } catch (const std::exception&) {
    }
    return results;
}

void TOVThumbnailCache::Store(const std::vector<std::pair<TOVThumbCacheKey, TOVThumbResult>>& entries) {
    if (!Enabled()) return;
    try {
        std::vector<TEncoded> encoded;
        encoded.reserve(entries.size());
        for (const auto& [key, result] : entries) {
            // Without the archive's identity a later change of the file could not be seen.
            if (!result.Bitmap || !key.Archive.Known()) continue;
            TOVEncodedThumbnail thumb = EncodeThumbnail(*result.Bitmap);
            if (thumb.Bytes.empty()) continue;
            encoded.push_back({&key, &result, std::move(thumb)});
        }
        std::lock_guard lock(impl_->writeMutex);
        impl_->WriteLocked(encoded);
    } catch (const std::exception&) {
        // Out of memory: the write is dropped.
    }
}

TOVThumbnailCache::TUsage TOVThumbnailCache::Usage() {
    if (!Enabled()) return {};
    try {
        return impl_->Usage();
    } catch (const std::exception&) {
        return {};
    }
}

bool TOVThumbnailCache::Clear() {
    if (!Enabled()) return false;
    try {
        return impl_->Clear();
    } catch (const std::exception&) {
        return false;
    }
}

int64_t TOVThumbnailCache::CapBytes() const { return impl_ ? impl_->cap.load() : 0; }

// A lower cap takes effect at the next Store (this may be the GUI thread: it never waits for the file).
void TOVThumbnailCache::SetCapBytes(int64_t bytes) {
    if (impl_) impl_->cap = std::max<int64_t>(0, bytes);
}
