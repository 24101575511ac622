/*
 * Holds the view's records in a TOVMultiBitmap and the catalogue each archive item belongs to,
 * kept once in a small table. It sorts the records while keeping the multi-bitmap's parameters in
 * step. It decides which entries the filter shows. The filter's first character picks the test:
 * "#" a list of positions, "<", "=" or ">" a comparison, anything else a text match. ApplyFilter
 * renumbers Position, and IndexOf's fast path relies on that numbering.
 */
#include "mview/mview_entry_model.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>

#include "core/string_utils.h"
#include "mview/mview_texts.h"

TOVMEntryModel::TOVMEntryModel() : list_(std::make_unique<TOVMultiBitmap>()) {}

TOVMEntryModel::~TOVMEntryModel() = default;

int TOVMEntryModel::IndexOf(const TOVImageInfo& e) const {
    // Position is right unless the records moved since the last ApplyFilter; otherwise a linear
    // scan finds the record.
    if (At(e.Position) == &e) return e.Position;
    const auto& records = list_->Records();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].get() == &e) return int(i);
    return -1;
}

int TOVMEntryModel::IndexOfId(uint64_t id) const {
    const TOVImageInfo* e = Find(id);
    return e ? IndexOf(*e) : -1;
}

void TOVMEntryModel::SetArchiveItem(TOVImageInfo& e, TOVEntryHandle item) {
    // Slot 0 means no catalogue.
    e.ArchiveSlot = 0;
    e.ArchiveItem = item.Item;
    if (!item.Catalog) return;
    // A fill adds items of one archive: its catalogue is nearly always the last one.
    auto slot = std::find(itemCatalogs_.rbegin(), itemCatalogs_.rend(), item.Catalog);
    if (slot == itemCatalogs_.rend()) {
        itemCatalogs_.push_back(std::move(item.Catalog));
        e.ArchiveSlot = uint32_t(itemCatalogs_.size());
    } else {
        // The reverse distance gives a 1-based forward index, e.g. a match on the last of three
        // catalogues gives rend - rbegin = 3.
        e.ArchiveSlot = uint32_t(itemCatalogs_.rend() - slot);
    }
}

TOVEntryHandle TOVMEntryModel::ArchiveItemOf(const TOVImageInfo& e) const {
    // A slot beyond the table, e.g. after ForgetArchives, yields an empty handle.
    if (e.ArchiveSlot == 0 || e.ArchiveSlot > itemCatalogs_.size()) return {};
    return {itemCatalogs_[e.ArchiveSlot - 1], e.ArchiveItem};
}

void TOVMEntryModel::ForgetArchives() {
    itemCatalogs_.clear();
    filledCatalog_.reset();
}

bool TOVMEntryModel::Sort(TOVOvantaMViewSortBy key, uint8_t flags, const TOVSortSources& sources) {
    SetSortState(key, flags);
    if (key == ovsbCustom || key == ovsbNone || Count() == 0) return false;
    TIOMultiParams& params = list_->Params();
    // Each swap of records is mirrored in the parameters, so both stay aligned by index.
    SortEntries(list_->Records(), key, flags, sources, [&](int a, int b) { params.Swap(a, b); });
    params.Note(ovpuSwap, 0, Count() - 1);
    return true;
}

std::vector<bool> TOVMEntryModel::ApplyFilter(const TOVFilterSources& sources) {
    const int count = Count();
    const bool filtering = Filtering();
    std::vector<bool> visible(size_t(count), true);
    for (int i = 0; i < count; ++i) {
        TOVImageInfo& e = *At(i);
        e.Position = i;
        e.Hidden = filtering && !Passes(i, sources);
        // A hidden entry loses its row and column, so layout skips it.
        if (e.Hidden) e.Row = e.Column = -1;
        visible[size_t(i)] = !e.Hidden;
    }
    return visible;
}

bool TOVMEntryModel::Passes(int index, const TOVFilterSources& sources) const {
    if (!Filtering() || !At(index)) return true;
    // Filtering() guarantees the filter is not empty here. In "#1,4-6,9+", index 5 matches 4-6 and
    // index 12 matches 9+.
    if (filter_[0] == '#') {
        for (std::string item : ov::SplitText(filter_.substr(1), ',')) {
            item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return c == ' ' || c == '#'; }), item.end());
            if (item.empty()) continue;
            try {
                // The dash is searched from position 1, so a leading minus sign is not taken as a
                // range.
                const size_t dash = item.find('-', 1);
                if (item.back() == '+') {
                    if (index >= std::stoi(item.substr(0, item.size() - 1))) return true;
                } else if (dash != std::string::npos) {
                    if (index >= std::stoi(item.substr(0, dash)) && index <= std::stoi(item.substr(dash + 1))) return true;
                } else if (index == std::stoi(item))
                    return true;
            } catch (const std::exception&) {
                // an unreadable bound matches nothing
            }
        }
        return false;
    }
    if (filter_[0] == '<' || filter_[0] == '=' || filter_[0] == '>') return PassesComparison(index, sources);
    return PassesText(index, sources);
}

// A comparison with a number (sizes) or a date (whole days).
bool TOVMEntryModel::PassesComparison(int index, const TOVFilterSources& sources) const {
    // A second "=" makes a two-character operator, e.g. "<=" or ">="; "==" falls through to
    // equality.
    const size_t length = filter_.size() > 1 && filter_[1] == '=' ? 2 : 1;
    const std::string op = filter_.substr(0, length);
    const QString operand = QString::fromStdString(filter_.substr(length)).trimmed();
    double value = 0, entryValue = 0;
    bool readable = false;
    switch (filterField_) {
    case ovsbImageSize:
        entryValue = sources.Area ? double(sources.Area(index)) : 0;
        value = operand.toDouble(&readable);
        break;
    case ovsbFileSize:
        entryValue = double(At(index)->FileSize);
        value = operand.toDouble(&readable);
        break;
    case ovsbCreateDate:
    case ovsbEditDate: {
        // Both sides become whole day numbers from the same base date; floor drops the time of day
        // from the entry's value.
        entryValue = sources.Date ? std::floor(sources.Date(index, filterField_ == ovsbCreateDate)) : 0;
        QDate date = QLocale().toDate(operand, QLocale::ShortFormat);
        if (!date.isValid()) date = QDate::fromString(operand, Qt::ISODate);
        readable = date.isValid();
        value = double(QDate(1899, 12, 30).daysTo(date));
        break;
    }
    default: return false;
    }
    // An operand that cannot be read lets every entry through, while an unsupported field (default
    // above) hides every entry.
    if (!readable) return true;
    if (op == "<") return entryValue < value;
    if (op == "<=") return entryValue <= value;
    if (op == ">") return entryValue > value;
    if (op == ">=") return entryValue >= value;
    return entryValue == value;
}

bool TOVMEntryModel::PassesText(int index, const TOVFilterSources& sources) const {
    const TOVImageInfo& e = *At(index);
    std::string text;
    switch (filterField_) {
    case ovsbFilename: text = e.FileName; break;
    case ovsbFileExtension: text = ov::ExtractFileExt(e.FileName); break;
    case ovsbTopText:
    case ovsbBottomText:
    case ovsbInfoText:
    case ovsbImageSize:
    case ovsbFileSize:
    case ovsbCreateDate:
    case ovsbEditDate:
    case ovsbFileType:
        // Without a Text source these fields compare as an empty string.
        if (sources.Text) text = sources.Text(index, filterField_);
        break;
    default: text = DisplayFileName(e.FileName); break;
    }
    std::string pattern = ov::AsciiUpperCase(filter_);
    text = ov::AsciiUpperCase(text);
    // Quotes ask for the whole text to match, after both are upper-cased.
    if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"') return text == pattern.substr(1, pattern.size() - 2);
    // "*.JPG" tests the ending, "IMG*" the start, and "CAT" or "*CAT*" containment; "**" leaves an
    // empty pattern that matches everything.
    const bool lead = pattern.front() == '*', trail = pattern.size() > 1 && pattern.back() == '*';
    if (lead) pattern.erase(0, 1);
    if (trail && !pattern.empty()) pattern.pop_back();
    // The size check comes first so compare never starts before the text.
    if (lead && !trail) return text.size() >= pattern.size() && text.compare(text.size() - pattern.size(), pattern.size(), pattern) == 0;
    if (trail && !lead) return text.compare(0, pattern.size(), pattern) == 0;
    return text.find(pattern) != std::string::npos;
}
