/*
 * Holds the SQL text of every statement the cache prepares, with one thirteen-column key match
 * shared by the look-up and the presence check, undefined after use so it stays local.
 */
#pragma once
// The thumbnail cache's statements: their SQL, and how a key and an archive's identity bind to
// them.
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnail_cache_db.h"

// ?1 to ?13 follow the primary key's column order, the order in which BindIdentity and BindKey
// bind.
#define QUORVIX_KEY_MATCH                                                                                       \
    "archive = ?1 AND device = ?2 AND inode = ?3 AND size = ?4 AND mtime = ?5 AND item = ?6 AND item_size = ?7 " \
    "AND item_mtime = ?8 AND crc = ?9 AND has_crc = ?10 AND box_w = ?11 AND box_h = ?12 AND flags = ?13"

inline const char* const kFindSql = "SELECT rowid, width, height, exif_date, format, bytes, data FROM thumbs WHERE " QUORVIX_KEY_MATCH;
inline const char* const kContainsSql = "SELECT 1 FROM thumbs WHERE " QUORVIX_KEY_MATCH;
inline const char* const kTotalsSql = "SELECT bytes, entries FROM totals";
// An insert of a key already present updates that row in place and keeps its rowid; the change to
// bytes fires the trigger that keeps totals right.
inline const char* const kUpsertSql =
    "INSERT INTO thumbs(archive, device, inode, size, mtime, item, item_size, item_mtime, crc, has_crc, box_w, box_h, "
    "flags, width, height, exif_date, format, bytes, used, data) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
    "ON CONFLICT(archive, device, inode, size, mtime, item, item_size, item_mtime, crc, has_crc, box_w, box_h, flags) "
    "DO UPDATE SET width = excluded.width, height = excluded.height, exif_date = excluded.exif_date, "
    "format = excluded.format, bytes = excluded.bytes, used = excluded.used, data = excluded.data";
inline const char* const kTouchSql = "UPDATE thumbs SET used = ?1 WHERE rowid = ?2";
inline const char* const kDropSql = "DELETE FROM thumbs WHERE rowid = ?1";
// Deletes the rows for this archive path whose device, inode, size or mtime differ from the bound
// identity; only ?1 to ?5 are used.
inline const char* const kDropStaleSql =
    "DELETE FROM thumbs WHERE archive = ?1 AND NOT (device = ?2 AND inode = ?3 AND size = ?4 AND mtime = ?5)";
inline const char* const kClockSql = "SELECT coalesce(max(used), 0) + 1 FROM thumbs";
// Lowest use mark first, with rowid breaking ties; the thumbs_used index gives this order.
inline const char* const kLeastUsedSql = "SELECT rowid, bytes FROM thumbs ORDER BY used, rowid";

#undef QUORVIX_KEY_MATCH

void BindIdentity(TSqliteStatement& statement, const TOVArchiveIdentity& archive);
void BindKey(TSqliteStatement& statement, const TOVThumbCacheKey& key);
