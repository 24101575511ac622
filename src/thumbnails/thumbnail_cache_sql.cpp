/*
 * Fills the numbered parameters of the cache's statements: ?1 to ?5 from an archive's identity, ?6
 * to ?13 from the rest of a key.
 */
#include "thumbnails/thumbnail_cache_sql.h"

// Unsigned values are stored as SQLite's signed integers, bit for bit.
static int64_t Signed(uint64_t value) { return static_cast<int64_t>(value); }

void BindIdentity(TSqliteStatement& statement, const TOVArchiveIdentity& archive) {
    statement.Bind(1, archive.Path);
    statement.Bind(2, Signed(archive.Device));
    statement.Bind(3, Signed(archive.Inode));
    statement.Bind(4, archive.Size);
    statement.Bind(5, archive.ModifiedNs);
}

// BindIdentity fills 1 to 5, so the numbering here carries on at 6, in the key match's column
// order.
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
