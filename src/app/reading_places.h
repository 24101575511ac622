#pragma once
// Where each book was left: the page reached and the reading settings (direction, one or two
// pages, fit) of every archive or folder read in the reading mode, by its path, in a small SQLite
// file beside the thumbnail cache ($XDG_CACHE_HOME/quorvix/reading-v1.db, private to the user).
// A store that cannot be opened or written just remembers nothing: reading never fails for it.
// GUI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/reader.h"
#include "thumbnails/thumbnail_cache_db.h"

struct TOVReadingPlace {
    std::string Book;  // the path of the archive's folder (or the folder on disk) read
    int Page = 0;      // the first page shown, counted from 0
    int Pages = 0;
    TOVReadingOptions Options;
    int64_t Seen = 0;  // when it was left (seconds since 1970)
};

class TOVReadingPlaces {
public:
    explicit TOVReadingPlaces(const std::string& file = DefaultFile());
    static std::string DefaultFile();

    std::optional<TOVReadingPlace> Find(const std::string& book);
    void Remember(const TOVReadingPlace& place);
    // The books left last, the latest first.
    std::vector<TOVReadingPlace> Recent(int count = 20);

private:
    TOVReadingPlace PlaceOf(TSqliteStatement& row) const;
    TSqliteDb db_;  // null when the store cannot be used
};
