/*
 * Keeps one row per book in an SQLite table. The constructor opens the file and creates the
 * schema, and only then sets db_. Find, Remember and Recent do nothing or return nothing while db_
 * is null, and they swallow SQLite errors. The reading options are stored as one integer, packed
 * by OptionBits and unpacked by OptionsOf.
 */
#include "app/reading_places.h"

#include <ctime>
#include <filesystem>

#include "platform/open_copies.h"
#include "platform/special_folders.h"

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS places (book TEXT PRIMARY KEY, page INTEGER NOT NULL, pages INTEGER NOT NULL,"
    " options INTEGER NOT NULL, seen INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS places_seen ON places (seen);";

// The settings in one number: two pages, cover alone, right to left, the fit above them.
int64_t OptionBits(const TOVReadingOptions& o) {
    // Bits 0 to 2 are the flags and the fit starts at bit 3. For example, two pages and cover
    // alone with the width fit give 1 | 2 | 8 = 11.
    return (o.TwoPages ? 1 : 0) | (o.CoverAlone ? 2 : 0) | (o.RightToLeft ? 4 : 0) | int64_t(o.Fit) << 3;
}

TOVReadingOptions OptionsOf(int64_t bits) {
    TOVReadingOptions o;
    o.TwoPages = bits & 1;
    o.CoverAlone = bits & 2;
    o.RightToLeft = bits & 4;
    // Three bits can hold up to 7; any value past the last fit falls back to ovrfActual, so an odd
    // stored number still gives a valid fit.
    o.Fit = TOVReadingFit(std::min<int64_t>((bits >> 3) & 7, ovrfActual));
    return o;
}

std::string TextOf(TSqliteStatement& row, int column) {
    size_t size = 0;
    // Read as bytes with an explicit size, so the text is not cut at a zero byte; a column with no
    // data gives empty text.
    const uint8_t* data = row.Blob(column, size);
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

}  // namespace

std::string TOVReadingPlaces::DefaultFile() {
    const std::string cache = UserCacheFolder();
    return cache.empty() ? std::string() : cache + "/quorvix/reading-v1.db";
}

TOVReadingPlaces::TOVReadingPlaces(const std::string& file) {
    if (file.empty()) return;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    std::error_code ignored;
    // Only the parent of the store's folder is made here. The folder itself is left to
    // PrivateFolder, and when that reports false nothing is opened.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
    if (!PrivateFolder(folder)) return;
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    TSqliteDb owned(db);
    if (opened != SQLITE_OK) return;
    try {
        // Waits up to 200 ms for another connection's lock before a statement fails.
        sqlite3_busy_timeout(db, 200);
        SqliteExec(db, kSchema);
        // Set only once the schema has run, so a file whose schema fails leaves db_ null.
        db_ = std::move(owned);
    } catch (const TSqliteError&) {
        // a damaged or foreign file: nothing is remembered this run
    }
}

TOVReadingPlace TOVReadingPlaces::PlaceOf(TSqliteStatement& row) const {
    TOVReadingPlace place;
    place.Book = TextOf(row, 0);
    place.Page = int(row.Int(1));
    place.Pages = int(row.Int(2));
    place.Options = OptionsOf(row.Int(3));
    place.Seen = row.Int(4);
    return place;
}

std::optional<TOVReadingPlace> TOVReadingPlaces::Find(const std::string& book) {
    if (!db_) return std::nullopt;
    try {
        TSqliteStatement find(db_.get(), "SELECT book, page, pages, options, seen FROM places WHERE book = ?");
        find.Bind(1, book);
        if (find.Step()) return PlaceOf(find);
    } catch (const TSqliteError&) {
    }
    return std::nullopt;
}

void TOVReadingPlaces::Remember(const TOVReadingPlace& place) {
    if (!db_ || place.Book.empty()) return;
    try {
        // book is the primary key, so remembering a book again replaces its row rather than adding
        // one.
        TSqliteStatement put(db_.get(), "INSERT OR REPLACE INTO places (book, page, pages, options, seen) VALUES (?, ?, ?, ?, ?)");
        put.Bind(1, place.Book);
        put.Bind(2, int64_t(place.Page));
        put.Bind(3, int64_t(place.Pages));
        put.Bind(4, OptionBits(place.Options));
        // A Seen of 0 is stored as the current time.
        put.Bind(5, place.Seen ? place.Seen : int64_t(std::time(nullptr)));
        put.Step();
    } catch (const TSqliteError&) {
        // a full disk or a locked file: this place is not remembered
    }
}

std::vector<TOVReadingPlace> TOVReadingPlaces::Recent(int count) {
    std::vector<TOVReadingPlace> places;
    if (!db_) return places;
    try {
        // Rows with equal seen values, left within the same second, are ordered by the larger
        // rowid.
        TSqliteStatement recent(db_.get(), "SELECT book, page, pages, options, seen FROM places ORDER BY seen DESC, rowid DESC LIMIT ?");
        recent.Bind(1, int64_t(count));
        while (recent.Step()) places.push_back(PlaceOf(recent));
    } catch (const TSqliteError&) {
    }
    return places;
}
