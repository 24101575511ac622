#pragma once
// TOVImageInfo: the record of one cell of the thumbnail browser view. Lives in the view's image
// list; read and changed on the GUI thread only (loaders get what they need in their requests).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "image/ov_bitmap.h"
#include "platform/file_time.h"

class TOVMultiBitmap;

using TOVDictionary = std::map<std::string, std::string>;
using TOVStoreHandle = int32_t;  // a picture in a TOVVirtualImageList; -1 none
constexpr TOVStoreHandle kNoStoreHandle = -1;

// Kind values.
enum : uint8_t {
    kEntryImage = 0,
    kEntryIcon = 1,        // not an image, or its load failed
    kEntryFolder = 2,
    kEntryStockFolder = 3,  // a folder drawn with the stock folder icon
    kEntrySupplied = 4,     // picture supplied by the application for a failed load
};

struct TOVImageInfo {
    TOVMultiBitmap* Owner = nullptr;
    TOVStoreHandle Image = kNoStoreHandle;
    TOVStoreHandle CachedImage = kNoStoreHandle;
    int32_t Left = 0, Top = 0;
    int32_t Row = 0, Column = 0;
    TColor BackgroundColor = 0xFFFFFF;
    std::string FileName;
    // The archive item the fill made it for: the item index in the view's catalogue ArchiveSlot
    // (1-based; 0 for entries of no archive item). Kept small: a fill makes one per item.
    int32_t ArchiveItem = -1;
    uint32_t ArchiveSlot = 0;
    int32_t ID = -1;
    double DelayTime = 100;
    std::string TopText, BottomText, InfoText;
    int64_t UserValue = 0;
    std::unique_ptr<TOVDictionary> Metadata;  // created on first access
    uint8_t Kind = kEntryImage;
    bool Checked = false;
    bool Hidden = false;
    bool LoadPending = false;
    bool Selected = false;   // member of the multi-selection
    bool LookedUp = false;   // the one-time file look-up ran
    bool OnDisk = false;     // found on disk by a folder fill: it exists, and has its type's icon
    bool Locked = false;     // its picture failed for want of the archive's password
    // Bits by text position: the text was written from a kind when the entry was made; a style
    // that names its own kind for that line shows its kind instead.
    uint8_t KindTexts = 0;
    TDateTime CreateDate = 0, EditDate = 0;
    TDateTime DateTaken = 0;  // the camera's date (EXIF), once its picture was read; 0 when unknown
    int64_t FileSize = 0;
    int32_t OriginalWidth = 0, OriginalHeight = 0;
    // Never reused while the view lives: results of loads refer to entries by it, not by position.
    uint64_t EntryId = 0;
    uint32_t SortSlot = 0;  // the entry's place in the side tables of a running sort
    int32_t Position = -1;  // the entry's index as of the last layout pass

    TOVDictionary& MetadataDict() {
        if (!Metadata) Metadata = std::make_unique<TOVDictionary>();
        return *Metadata;
    }
};
