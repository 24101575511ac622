/*
 * Answers each question about a handle through its catalogue. Without a catalogue, every answer is
 * empty or false. Path joins the archive's file name to the item's stored path.
 */
#include "archive/archive_entry_handle.h"

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"

bool TOVEntryHandle::IsItem() const { return Catalog && Catalog->IsValidIndex(Item); }

std::string TOVEntryHandle::Path() const {
    return Catalog ? ArchiveEntryPath(Catalog->FileName(), ItemPath()) : std::string();
}

std::string TOVEntryHandle::ItemPath() const { return Catalog ? std::string(Catalog->ItemPath(Item)) : std::string(); }

std::string TOVEntryHandle::ItemName() const { return Catalog ? std::string(Catalog->ItemName(Item)) : std::string(); }
