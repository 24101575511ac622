#pragma once
// TOVMSelection: the thumbnail view's selection over its image list: the selected records (a
// record's Selected flag says the same), the current entry, the anchor that Shift ranges start
// from, and the rules of plain, additive, range and band picks. It knows no widget: each change
// of a mark and each user-driven pick is told to the view, which repaints the cell and fires its
// events. GUI thread.
#include <functional>
#include <unordered_set>
#include <vector>

#include "mview/image_info.h"

class TOVMultiBitmap;

// What the view's options allow at the time of a pick.
struct TOVMSelectionRules {
    bool Multi = false;     // more than one entry may be selected
    bool LeaveOne = false;  // a toggle never unselects the last selected entry
};

class TOVMSelection {
public:
    struct TEvents {
        // An entry's mark changed (userDriven: by the user's hand, not by the program).
        std::function<void(TOVImageInfo& entry, bool selected, bool userDriven)> Marked;
        // A user-driven pick of an entry (-1: a toggle left no current entry).
        std::function<void(int index)> Picked;
    };
    TOVMSelection(TOVMultiBitmap& list, TEvents events);

    int Current() const { return current_; }
    void SetCurrent(int index) { current_ = index; }
    int Anchor() const { return anchor_; }
    void SetAnchor(int index) { anchor_ = index; }
    // The anchor while it names an entry, else fallback.
    int AnchorOr(int fallback) const;
    size_t Size() const { return selected_.size(); }
    std::vector<const TOVImageInfo*> Selected() const { return {selected_.begin(), selected_.end()}; }
    // Without multi-selection only the current entry counts. Nth: ascending order, -1 out of range.
    int Count(bool multi) const;
    int Nth(int i, bool multi) const;

    void Mark(TOVImageInfo& entry, bool selected, bool userDriven);
    // Every mark cleared; the current entry stays what it was.
    void UnmarkAll(bool userDriven);
    // Nothing selected and no current entry, by the program.
    void Clear();
    // A click: the entry alone, or, additive with multi-selection, the entry toggled. Hidden
    // entries are never picked.
    void Pick(int index, bool additive, TOVMSelectionRules rules, bool userDriven);
    // The entry alone and current, anchored there, by the program (-1: nothing). False when it
    // was so already.
    bool SelectAlone(int index);
    // Unmarks an entry by the user's hand; it stops being current.
    void Drop(int index);
    // Adds the visible entries between from and to (both included, either order), each picked.
    void AddRange(int from, int to, bool userDriven);
    // Shift with a key: from the anchor (or the current entry) to target, replacing the rest.
    void RangeTo(int target);
    // Every visible entry, the last one current.
    void SelectAllShown();
    // A rubber band: the entries it covers, plus base (what was selected when a band with Ctrl
    // or Shift started); the rest is unmarked. The last covered entry becomes current.
    void Band(const std::vector<int>& covered, const std::vector<const TOVImageInfo*>& base);
    // The nearest visible entry before or after index (-1 when none); the first visible one
    // after from in the direction of step.
    int NearestShown(int index) const;
    int VisibleNeighbour(int from, int step) const;

    // Keeping step with the list. Inserted: after the entry is in. Removing: before it goes.
    // Removed: after it went; previous is what was current before the change.
    void Inserted(int index);
    void Removing(TOVImageInfo& entry);
    void Removed(int index, int previous);
    // After a change of the list that cleared the selection: the entry at index is current and
    // selected again.
    void Restore(int index);

private:
    TOVImageInfo* At(int index) const;

    TOVMultiBitmap& list_;
    TEvents events_;
    std::unordered_set<TOVImageInfo*> selected_;
    mutable std::vector<int> indexes_;  // ascending, rebuilt after a change
    mutable bool indexesValid_ = false;
    int current_ = -1;
    int anchor_ = -1;
};
