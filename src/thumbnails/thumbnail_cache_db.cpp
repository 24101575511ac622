#include "thumbnails/thumbnail_cache_db.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void Check(int code) {
    if (code != SQLITE_OK) throw TSqliteError{code};
}

// Every key field is part of the primary key, archive path first: that index also serves the
// look-ups by archive path. The stored bytes come last so that walking the table for sizes and
// use never reads the pictures. "totals" is kept by the triggers, so that the cap is checked
// without summing the table and every process sees the same figures.
const char* const kSchema = R"(
CREATE TABLE thumbs(
  archive TEXT NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,
  mtime INTEGER NOT NULL, item TEXT NOT NULL, item_size INTEGER NOT NULL,
  item_mtime INTEGER NOT NULL, crc INTEGER NOT NULL, has_crc INTEGER NOT NULL,
  box_w INTEGER NOT NULL, box_h INTEGER NOT NULL, flags INTEGER NOT NULL,
  width INTEGER NOT NULL, height INTEGER NOT NULL, exif_date REAL NOT NULL, format INTEGER NOT NULL,
  bytes INTEGER NOT NULL, used INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(archive, device, inode, size, mtime, item, item_size, item_mtime, crc, has_crc,
              box_w, box_h, flags));
CREATE INDEX thumbs_used ON thumbs(used);
CREATE TABLE totals(bytes INTEGER NOT NULL, entries INTEGER NOT NULL);
INSERT INTO totals VALUES(0, 0);
CREATE TRIGGER thumbs_added AFTER INSERT ON thumbs BEGIN
  UPDATE totals SET bytes = bytes + new.bytes, entries = entries + 1;
END;
CREATE TRIGGER thumbs_removed AFTER DELETE ON thumbs BEGIN
  UPDATE totals SET bytes = bytes - old.bytes, entries = entries - 1;
END;
CREATE TRIGGER thumbs_replaced AFTER UPDATE OF bytes ON thumbs BEGIN
  UPDATE totals SET bytes = bytes - old.bytes + new.bytes;
END;
)";

TSqliteOpen OpenOutcome(int code) {
    switch (ProblemOf(code)) {
    case TSqliteProblem::Busy: return TSqliteOpen::Busy;
    case TSqliteProblem::Damaged: return TSqliteOpen::Damaged;
    default: return TSqliteOpen::Unusable;
    }
}

int64_t QueryInt(sqlite3* db, const char* sql) {
    TSqliteStatement statement(db, sql);
    return statement.Step() ? statement.Int(0) : 0;
}

// The switch to WAL answers "busy" at once, without the busy handler, while another process
// opens the same new file: it is tried again for as long as the busy timeout.
void SwitchToWal(sqlite3* db, int busyTimeoutMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(busyTimeoutMs);
    for (;;) {
        const int code = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (ProblemOf(code) != TSqliteProblem::Busy || steady_clock::now() >= deadline) return Check(code);
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Makes the layout in an empty file; a file with anything else in it is of another program or
// another version of ours.
TSqliteOpen EnsureSchema(sqlite3* db) {
    const int64_t version = QueryInt(db, "PRAGMA user_version");
    if (version == kThumbCacheSchemaVersion) return TSqliteOpen::Ready;
    if (version != 0) return TSqliteOpen::Damaged;
    SqliteExec(db, "BEGIN IMMEDIATE");
    try {
        // Another process may have made it while this one waited for the lock.
        const int64_t now = QueryInt(db, "PRAGMA user_version");
        if (now == 0) {
            if (QueryInt(db, "SELECT count(*) FROM sqlite_master") != 0) {
                SqliteRollback(db);
                return TSqliteOpen::Damaged;
            }
            SqliteExec(db, kSchema);
            SqliteExec(db, ("PRAGMA user_version = " + std::to_string(kThumbCacheSchemaVersion)).c_str());
        }
        SqliteExec(db, "COMMIT");
        return now == 0 || now == kThumbCacheSchemaVersion ? TSqliteOpen::Ready : TSqliteOpen::Damaged;
    } catch (const TSqliteError&) {
        SqliteRollback(db);
        throw;
    }
}

}  // namespace

TSqliteProblem ProblemOf(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return TSqliteProblem::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TSqliteProblem::Damaged;
    case SQLITE_FULL: return TSqliteProblem::Full;
    default: return TSqliteProblem::Other;
    }
}

TSqliteStatement::TSqliteStatement(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    stmt_.reset(stmt);
    Check(code);
}

void TSqliteStatement::Bind(int index, int64_t value) { Check(sqlite3_bind_int64(stmt_.get(), index, value)); }
void TSqliteStatement::Bind(int index, double value) { Check(sqlite3_bind_double(stmt_.get(), index, value)); }
void TSqliteStatement::Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
void TSqliteStatement::BindBlob(int index, const void* data, size_t size) {
    Check(sqlite3_bind_blob64(stmt_.get(), index, data, size, SQLITE_STATIC));
}

bool TSqliteStatement::Step() {
    const int code = sqlite3_step(stmt_.get());
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw TSqliteError{code};
}

void TSqliteStatement::Reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

int64_t TSqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
double TSqliteStatement::Real(int column) const { return sqlite3_column_double(stmt_.get(), column); }
const uint8_t* TSqliteStatement::Blob(int column, size_t& size) const {
    const void* data = sqlite3_column_blob(stmt_.get(), column);
    size = size_t(sqlite3_column_bytes(stmt_.get(), column));
    return static_cast<const uint8_t*>(data);
}

void SqliteExec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

void SqliteRollback(sqlite3* db) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

TSqliteOpen OpenThumbCacheDb(const std::string& path, int busyTimeoutMs, TSqliteDb& db) {
    db.reset();
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    TSqliteDb opened(handle);  // a handle comes back even when the open failed
    if (code != SQLITE_OK) return OpenOutcome(code);
    // A file this user may not write is opened read-only: of no use to a cache.
    if (sqlite3_db_readonly(handle, "main") != 0) return TSqliteOpen::Unusable;
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    try {
        // WAL: readers of every process go on while one writes. NORMAL: a commit does not wait
        // for the disk; a power cut may lose the last thumbnails, never the file.
        SwitchToWal(handle, busyTimeoutMs);
        SqliteExec(handle, "PRAGMA synchronous=NORMAL");
        // The WAL is cut back to this after a checkpoint instead of keeping its largest size.
        SqliteExec(handle, "PRAGMA journal_size_limit=8388608");
        const TSqliteOpen schema = EnsureSchema(handle);
        if (schema != TSqliteOpen::Ready) return schema;
    } catch (const TSqliteError& error) {
        return OpenOutcome(error.Code);
    }
    try {
        // Reads the totals' page: a file cut short shows here rather than in the first look-up.
        if (QueryInt(handle, "SELECT count(*) FROM totals") != 1) return TSqliteOpen::Damaged;
    } catch (const TSqliteError& error) {
        // No such table: our version number on another layout.
        return (error.Code & 0xff) == SQLITE_ERROR ? TSqliteOpen::Damaged : OpenOutcome(error.Code);
    }
    db = std::move(opened);
    return TSqliteOpen::Ready;
}

void SetAsideDamagedDb(const std::string& path) {
    const std::string aside = path + ".damaged";
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((aside + suffix).c_str());
    if (std::rename(path.c_str(), aside.c_str()) != 0) std::remove(path.c_str());
    // The old file's log would otherwise be replayed into the new one.
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
}
