#pragma once
// TOVMEntryModel: the thumbnail view's entries without a widget: the records in their order with
// their stable ids and picture store (TOVMultiBitmap), the archive items they stand for, the sort
// and the filter. What an entry's resolved texts say is the view's to tell, through
// TOVFilterSources and TOVSortSources. GUI thread, as the records are.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_entry_handle.h"
#include "mview/multi_bitmap.h"
#include "mview/mview_sort.h"

class TOVArchiveCatalog;

// What the filter needs from the view for fields that are not stored in the record.
struct TOVFilterSources {
    // The text the view shows for a field (texts by position, the kinds' texts).
    std::function<std::string(int index, TOVOvantaMViewSortBy field)> Text;
    // Original width x height (read on demand by the view).
    std::function<int64_t(int index)> Area;
    // The entry's creation or last-change date (looked up on demand by the view).
    std::function<double(int index, bool created)> Date;
};

class TOVMEntryModel {
public:
    TOVMEntryModel();
    ~TOVMEntryModel();
    TOVMEntryModel(const TOVMEntryModel&) = delete;
    TOVMEntryModel& operator=(const TOVMEntryModel&) = delete;

    int Count() const { return list_->Count(); }
    TOVImageInfo* At(int index) const { return list_->Entry(index); }
    TOVImageInfo* Find(uint64_t id) const { return list_->Find(id); }
    // The record's index now (-1 when it is not one of ours); quick when no change moved it since
    // the last numbering.
    int IndexOf(const TOVImageInfo& entry) const;
    int IndexOfId(uint64_t id) const;
    // The records, their picture store and parameters.
    TOVMultiBitmap& List() { return *list_; }
    const TOVMultiBitmap& List() const { return *list_; }

    // --- archive items ---
    // The archive item the record stands for; catalogues are kept once, in a small table.
    void SetArchiveItem(TOVImageInfo& entry, TOVEntryHandle item);
    TOVEntryHandle ArchiveItemOf(const TOVImageInfo& entry) const;
    const std::shared_ptr<TOVArchiveCatalog>& FilledCatalog() const { return filledCatalog_; }
    void SetFilledCatalog(std::shared_ptr<TOVArchiveCatalog> catalog) { filledCatalog_ = std::move(catalog); }
    // Lets every catalogue go (after the records went).
    void ForgetArchives();

    // --- sort ---
    TOVOvantaMViewSortBy SortKey() const { return sortKey_; }
    uint8_t SortFlags() const { return sortFlags_; }
    void SetSortState(TOVOvantaMViewSortBy key, uint8_t flags) { sortKey_ = key, sortFlags_ = flags; }
    // Remembers the key and sorts the records by it, the parameters following. False when the key
    // keeps the order as it is (custom, none, or no records).
    bool Sort(TOVOvantaMViewSortBy key, uint8_t flags, const TOVSortSources& sources);

    // --- filter ---
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& value) { filter_ = value; }
    TOVOvantaMViewSortBy FilterField() const { return filterField_; }
    void SetFilterField(TOVOvantaMViewSortBy value) { filterField_ = value; }
    bool Filtering() const { return !(filter_.empty() || filter_ == "*" || filterField_ == ovsbNone); }
    // Whether the filter lets the entry at index through: "#1,4-6,9+" positions; "<", "<=", "=",
    // ">=", ">" a number (sizes) or a date (whole days); "\"exact\""; otherwise a text with "*"
    // at either end, letters without case.
    bool Passes(int index, const TOVFilterSources& sources) const;
    // Numbers every record and marks the ones the filter hides (Hidden; no row or column).
    // Returns whether each index is shown.
    std::vector<bool> ApplyFilter(const TOVFilterSources& sources);

private:
    bool PassesComparison(int index, const TOVFilterSources& sources) const;
    bool PassesText(int index, const TOVFilterSources& sources) const;

    std::unique_ptr<TOVMultiBitmap> list_;
    // The catalogues of the records' archive items (TOVImageInfo::ArchiveSlot, 1-based).
    std::vector<std::shared_ptr<TOVArchiveCatalog>> itemCatalogs_;
    std::shared_ptr<TOVArchiveCatalog> filledCatalog_;
    TOVOvantaMViewSortBy sortKey_ = ovsbFilename;
    uint8_t sortFlags_ = 0;
    std::string filter_;
    TOVOvantaMViewSortBy filterField_ = ovsbFilenameWithoutPath;
};
