#pragma once
// TOVPictureSource: where one picture is read from, as the loading front end takes it: a file on
// disk (or a path that leads into an archive, split by the archive layer), or an item of an
// archive as the catalogue the caller listed holds it. An item is read through that catalogue by
// its number and never looked up again by a name, so no text form can name another item. A plain
// value; any thread (a catalogue never changes once listed).
#include <cstdint>
#include <memory>
#include <string>

class TOVArchiveCatalog;

struct TOVPictureSource {
    std::string File;                            // a file, or a path into an archive; empty for an item
    std::shared_ptr<TOVArchiveCatalog> Catalog;  // an archive item: the catalogue it was listed in
    int32_t Item = -1;                           // and its number there
    int32_t Picture = 0;                         // the page or frame of a multi-picture file

    static TOVPictureSource OfFile(std::string file, int32_t picture = 0) {
        TOVPictureSource source;
        source.File = std::move(file);
        source.Picture = picture;
        return source;
    }
    static TOVPictureSource OfItem(std::shared_ptr<TOVArchiveCatalog> catalog, int32_t item, int32_t picture = 0) {
        TOVPictureSource source;
        source.Catalog = std::move(catalog);
        source.Item = item;
        source.Picture = picture;
        return source;
    }
    bool IsArchiveItem() const { return Catalog != nullptr; }
    bool Empty() const { return File.empty() && !Catalog; }
    friend bool operator==(const TOVPictureSource&, const TOVPictureSource&) = default;
};
