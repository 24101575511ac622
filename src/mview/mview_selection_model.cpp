/*
 * Keeps the selection of a TOVMultiBitmap's entries in two forms that Mark keeps in step: each
 * record's Selected flag and a set of record pointers. Mark also reports each change through the
 * Marked event. Pick, SelectAlone, AddRange, RangeTo, Band and SelectAllShown are built on Mark
 * and move current_ and anchor_, and user-driven picks also call Picked. Nth's ascending index
 * list is rebuilt lazily and dropped on every mark and list change. The owner calls Inserted,
 * Removing and Removed around list edits so that the stored pointers and indices keep naming live
 * records.
 */
#include "mview/mview_selection_model.h"

#include <algorithm>
#include <utility>

#include "mview/multi_bitmap.h"

TOVMSelection::TOVMSelection(TOVMultiBitmap& list, TEvents events) : list_(list), events_(std::move(events)) {}

TOVImageInfo* TOVMSelection::At(int index) const { return list_.Entry(index); }

// An anchor outside the list, for example after entries were removed, yields the fallback.
int TOVMSelection::AnchorOr(int fallback) const {
    return anchor_ >= 0 && anchor_ < list_.Count() ? anchor_ : fallback;
}

int TOVMSelection::Count(bool multi) const {
    // Without multi-selection the count is 1 whenever there is a current entry, and the set is not
    // consulted.
    if (!multi) return current_ >= 0 ? 1 : 0;
    return int(selected_.size());
}

int TOVMSelection::Nth(int i, bool multi) const {
    if (!multi) return i == 0 ? current_ : -1;
    // The list is rebuilt only after a change. The loop stops once it has found as many records as
    // the set holds. Example: records 2 and 5 selected gives {2, 5}, so Nth(1) is 5 and Nth(2) is
    // -1.
    if (!indexesValid_) {
        // One pass over the entries in order: ascending without a sort.
        indexes_.clear();
        indexes_.reserve(selected_.size());
        const auto& records = list_.Records();
        for (size_t k = 0; k < records.size() && indexes_.size() < selected_.size(); ++k)
            if (records[k]->Selected) indexes_.push_back(int(k));
        indexesValid_ = true;
    }
    return i >= 0 && size_t(i) < indexes_.size() ? indexes_[size_t(i)] : -1;
}

void TOVMSelection::Mark(TOVImageInfo& e, bool selected, bool userDriven) {
    // Re-marking an entry to the state it already has changes nothing and fires no event.
    if (e.Selected == selected) return;
    e.Selected = selected;
    if (selected)
        selected_.insert(&e);
    else
        selected_.erase(&e);
    indexesValid_ = false;
    if (events_.Marked) events_.Marked(e, selected, userDriven);
}

void TOVMSelection::UnmarkAll(bool userDriven) {
    // A copy: each unmark takes the record out of the set.
    for (TOVImageInfo* e : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end())) Mark(*e, false, userDriven);
}

void TOVMSelection::Clear() {
    // The marks go with userDriven false, so the view fires no deselect events. Clear then drops
    // the current entry, which UnmarkAll leaves alone.
    UnmarkAll(false);
    selected_.clear();
    current_ = -1;
    indexesValid_ = false;
}

void TOVMSelection::Pick(int index, bool additive, TOVMSelectionRules rules, bool userDriven) {
    TOVImageInfo* e = At(index);
    // A missing or hidden entry leaves the selection untouched, and no event fires.
    if (!e || e->Hidden) return;
    // A plain click, or any click without multi-selection, unmarks every other entry. Those
    // unmarks count as user-driven only with multi-selection, so in single-select mode swapping
    // one entry for another reports no deselect.
    if (!rules.Multi || !additive) {
        for (TOVImageInfo* other : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end()))
            if (other != e) Mark(*other, false, userDriven && rules.Multi);
        Mark(*e, true, userDriven);
        current_ = index;
    } else if (e->Selected) {
        // With LeaveOne, the sole selected entry cannot be toggled off. Otherwise it is unmarked,
        // no entry stays current, and Picked(-1) reports that.
        if (rules.LeaveOne && selected_.size() == 1) return;
        Mark(*e, false, userDriven);
        current_ = -1;
        if (userDriven && events_.Picked) events_.Picked(-1);
        return;
    } else {
        Mark(*e, true, userDriven);
        current_ = index;
    }
    if (userDriven && events_.Picked) events_.Picked(index);
}

bool TOVMSelection::SelectAlone(int index) {
    const TOVImageInfo* e = At(index);
    // The call reports false when the state is already so. Example: entry 3 is current, selected
    // and alone, and SelectAlone(3) returns false with nothing changed.
    if (index == current_ && (index < 0 || (e && e->Selected)) && selected_.size() <= 1) return false;
    if (index < 0)
        Clear();
    else
        Pick(index, false, {}, false);
    anchor_ = index;
    return true;
}

void TOVMSelection::Drop(int index) {
    // The unmark is user-driven, so the view can fire its deselect event.
    if (TOVImageInfo* e = At(index)) Mark(*e, false, true);
    if (current_ == index) current_ = -1;
}

void TOVMSelection::AddRange(int from, int to, bool userDriven) {
    // The bounds are ordered and then clamped. Example: AddRange(7, -2) on 5 entries covers 0 to
    // 4. Only entries that are newly marked fire Picked.
    if (from > to) std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, list_.Count() - 1);
    for (int i = from; i <= to; ++i) {
        TOVImageInfo& e = *At(i);
        if (!e.Hidden && !e.Selected) {
            Mark(e, true, userDriven);
            if (userDriven && events_.Picked) events_.Picked(i);
        }
    }
}

void TOVMSelection::RangeTo(int target) {
    // The range starts at the anchor, or else at the current entry, or else at 0. The anchor is
    // stored again so that repeated Shift moves extend from the same start.
    const int from = AnchorOr(std::max(0, current_));
    UnmarkAll(true);
    AddRange(from, target, true);
    current_ = target;
    anchor_ = from;
}

void TOVMSelection::SelectAllShown() {
    int last = -1;
    // The last visible entry becomes current, or -1 when every entry is hidden. The marks are not
    // user-driven.
    for (int i = 0; i < list_.Count(); ++i) {
        TOVImageInfo& e = *At(i);
        if (e.Hidden) continue;
        if (!e.Selected) Mark(e, true, false);
        last = i;
    }
    current_ = last;
}

void TOVMSelection::Band(const std::vector<int>& covered, const std::vector<const TOVImageInfo*>& base) {
    // Wanted is base plus the covered entries, and any other selected entry is unmarked. If the
    // current entry lost its mark it is cleared, and the last covered index ends as current.
    std::unordered_set<const TOVImageInfo*> wanted(base.begin(), base.end());
    for (int index : covered) wanted.insert(At(index));
    for (TOVImageInfo* e : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end()))
        if (!wanted.count(e)) Mark(*e, false, true);
    if (current_ >= 0 && !(At(current_) && At(current_)->Selected)) current_ = -1;
    for (int index : covered) {
        TOVImageInfo& e = *At(index);
        if (!e.Selected) {
            Mark(e, true, true);
            if (events_.Picked) events_.Picked(index);
        }
        current_ = index;
    }
}

int TOVMSelection::NearestShown(int index) const {
    // Candidates alternate after and then before at each distance. Example: index 5 tries 6, 4, 7,
    // 3 and so on.
    for (int distance = 1; distance < list_.Count(); ++distance)
        for (int candidate : {index + distance, index - distance})
            if (At(candidate) && !At(candidate)->Hidden) return candidate;
    return -1;
}

int TOVMSelection::VisibleNeighbour(int from, int step) const {
    for (int i = from + step; i >= 0 && i < list_.Count(); i += step)
        if (!At(i)->Hidden) return i;
    return -1;
}

void TOVMSelection::Inserted(int index) {
    // An insertion at or before the current index shifts it up by one.
    if (current_ >= index) ++current_;
    indexesValid_ = false;
}

void TOVMSelection::Removing(TOVImageInfo& entry) {
    // The pointer leaves the set before the record is freed. The record's flag is not changed and
    // no event fires.
    selected_.erase(&entry);
    indexesValid_ = false;
}

void TOVMSelection::Removed(int index, int previous) {
    // An anchor past the new end is dropped. Example: previous 4 and index 2 reselects 3. If the
    // last entry, previous 4, is removed, count becomes 4 and entry 3 is reselected. A previous
    // entry before the removed index is kept as it is.
    const int count = list_.Count();
    if (anchor_ >= count) anchor_ = -1;
    int reselect = previous;
    if (previous > index)
        reselect = previous - 1;
    else if (previous == index && previous >= count)
        reselect = count - 1;
    if (reselect >= 0 && reselect < count) Restore(reselect);
}

void TOVMSelection::Restore(int index) {
    current_ = index;
    // The mark is made by the program. current_ is set even when the index names no entry.
    if (TOVImageInfo* e = At(index)) Mark(*e, true, false);
}
