#pragma once
// The SQLite side of the thumbnail cache: owning handles, failures as a small exception that
// never leaves the cache, the schema, opening a connection to it and setting a damaged file
// aside. One connection per thread at a time (the cache serialises).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A failed SQLite call; thrown inside the cache only.
struct TSqliteError {
    int Code = SQLITE_ERROR;
};

// What a failure means to the cache.
enum class TSqliteProblem { Busy, Damaged, Full, Other };
TSqliteProblem ProblemOf(int code);

struct TSqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TSqliteDb = std::unique_ptr<sqlite3, TSqliteCloser>;

// A prepared statement, kept for the connection's life.
class TSqliteStatement {
public:
    TSqliteStatement() = default;
    // Throws TSqliteError.
    TSqliteStatement(sqlite3* db, const char* sql);
    explicit operator bool() const { return bool(stmt_); }

    // Binding numbers start at 1, columns at 0.
    void Bind(int index, int64_t value);
    void Bind(int index, double value);
    void Bind(int index, const std::string& text);
    void BindBlob(int index, const void* data, size_t size);
    // True for a row, false when done; throws TSqliteError.
    bool Step();
    // Ready for the next use, holding nothing (a half-read query keeps its read lock otherwise).
    void Reset();

    int64_t Int(int column) const;
    double Real(int column) const;
    const uint8_t* Blob(int column, size_t& size) const;

private:
    struct TFinalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    std::unique_ptr<sqlite3_stmt, TFinalizer> stmt_;
};

// Resets a statement when the scope ends, however it ends.
class TSqliteUse {
public:
    explicit TSqliteUse(TSqliteStatement& statement) : statement_(statement) { statement_.Reset(); }
    ~TSqliteUse() { statement_.Reset(); }
    TSqliteUse(const TSqliteUse&) = delete;
    TSqliteUse& operator=(const TSqliteUse&) = delete;

private:
    TSqliteStatement& statement_;
};

// Runs statements without results; throws TSqliteError.
void SqliteExec(sqlite3* db, const char* sql);
// A rollback that never throws (after a failure, when there may be nothing to roll back).
void SqliteRollback(sqlite3* db);

// The layout's number in PRAGMA user_version; another number is a file of another layout.
constexpr int kThumbCacheSchemaVersion = 1;

enum class TSqliteOpen {
    Ready,     // open, WAL, the layout in place
    Busy,      // locked by another process beyond the timeout
    Damaged,   // not a database, damaged, or of another layout: to be set aside
    Unusable,  // cannot be made or written (folder, permissions, disk)
};
// Opens (making when missing) the cache's database with the busy timeout and the layout.
TSqliteOpen OpenThumbCacheDb(const std::string& path, int busyTimeoutMs, TSqliteDb& db);

// Moves a damaged database to path.damaged (replacing an older one) and removes its WAL and
// shared-memory files, so that a fresh one can be made at path. Connections must be closed.
void SetAsideDamagedDb(const std::string& path);
