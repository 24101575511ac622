#pragma once
// TOVEntryHandle: one item of one opened archive, as the fill found it. Carried by thumbnail
// requests, the preview's loads, file information and extraction, so that nothing looks the
// item up again by its path (two items may share one path) and nothing opens the archive again.
// A plain value; any thread (the catalogue it holds is shared and never changes).
#include <cstdint>
#include <memory>
#include <string>

class TOVArchiveCatalog;

struct TOVEntryHandle {
    std::shared_ptr<TOVArchiveCatalog> Catalog;
    int32_t Item = -1;

    // Whether it names an item of an archive (a folder known only from deeper paths has none).
    bool IsItem() const;
    // "archive/inner/path" for messages and for the string interfaces.
    std::string Path() const;
    std::string ItemPath() const;
    std::string ItemName() const;
    friend bool operator==(const TOVEntryHandle& a, const TOVEntryHandle& b) {
        return a.Catalog == b.Catalog && a.Item == b.Item;
    }
};
