#include "thumbnails/thumbnail_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "platform/special_folders.h"
#include "thumbnails/thumbnail_cache_db.h"
#include "thumbnails/thumbnail_cache_files.h"
#include "thumbnails/thumbnail_cache_rows.h"
#include "thumbnails/thumbnail_cache_sql.h"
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
    TCacheFileId file;  // the one the connections opened

    // Hits to be marked used and rows that did not decode, for the next write transaction:
    // a look-up stays a pure read.
    std::mutex pendingMutex;
    std::unordered_set<int64_t> touched, broken;
    uint64_t pendingGeneration = 0;

    TImpl(const std::string& folder, int64_t capBytes) : cap(std::max<int64_t>(0, capBytes)) {
        if (folder.empty()) return;
        path = folder + (folder.back() == '/' ? "" : "/") + kFileName;
        if (!MakeCacheFolder(folder)) return;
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
            const TCacheFileId before = CacheFileId(path);
            const TSqliteOpen outcome = TryOpenLocked();
            if (outcome == TSqliteOpen::Ready) return true;
            CloseLocked();
            if (outcome != TSqliteOpen::Damaged) return false;
            // Unless another process has put a new file there meanwhile.
            if (CacheFileId(path) == before) SetAsideDamagedDb(path);
        }
        return false;
    }

    TSqliteOpen TryOpenLocked() {
        MakeCacheFilePrivate(path);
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
        file = CacheFileId(path);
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
        if (CacheFileId(path) == file) SetAsideDamagedDb(path);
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
        std::vector<TCacheRowFound> found(keys.size());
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
                    TCacheRowFound& row = found[i];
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
            [&] { found.assign(keys.size(), TCacheRowFound{}); });
        if (!read) return;

        std::vector<int64_t> hits, bad;
        const std::vector<TCacheRowDecoded> decoded = DecodeFound(found, results);
        for (size_t i = 0; i < found.size(); ++i) {
            if (decoded[i] == TCacheRowDecoded::Hit) hits.push_back(found[i].Row);
            if (decoded[i] == TCacheRowDecoded::Damaged) bad.push_back(found[i].Row);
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
        usage.FileBytes = CacheFileSize(path) + CacheFileSize(path + "-wal");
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
