// The thumbnail view's selection without a widget: ranges over hidden entries, toggles and the
// one that must stay, bands with what was selected before, the current entry and anchor through
// deletes and inserts, and the ascending order of the selected entries after list changes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "mview/multi_bitmap.h"
#include "mview/mview_selection_model.h"

namespace {

struct TFixture {
    explicit TFixture(int count, const std::set<int>& hidden = {}) {
        for (int i = 0; i < count; ++i) list.Insert(i).Hidden = hidden.count(i) > 0;
    }
    std::vector<int> Selected() const {
        std::vector<int> result;
        for (int i = 0; i < selection.Count(true); ++i) result.push_back(selection.Nth(i, true));
        return result;
    }
    void Select(const std::vector<int>& indexes) {
        for (int i : indexes) selection.Mark(*list.Entry(i), true, false);
    }
    // As the view deletes: the selection is cleared first and what was current comes back.
    void Delete(int index) {
        const int previous = selection.Current();
        selection.Clear();
        selection.Removing(*list.Entry(index));
        list.Delete(index);
        selection.Removed(index, previous);
    }

    TOVMultiBitmap list{nullptr, false};
    std::vector<int> picks;
    TOVMSelection selection{list, {nullptr, [this](int index) { picks.push_back(index); }}};
};

TEST(MViewSelectionModel, RangesSkipHiddenEntriesAndStartAtAValidAnchor) {
    struct TCase {
        int anchor, current, target;
        std::vector<int> selected;
        int anchorAfter;
    };
    // Eight entries, 2 and 3 hidden; a range replaces what was selected (0 and 7).
    const TCase cases[] = {
        {1, 1, 5, {1, 4, 5}, 1},
        {5, 5, 1, {1, 4, 5}, 5},
        {-1, 6, 4, {4, 5, 6}, 6},    // no anchor: from the current entry
        {-1, -1, 2, {0, 1}, 0},      // nor a current one: from the first
        {12, 4, 7, {4, 5, 6, 7}, 4}, // an anchor past the end counts for nothing
    };
    for (const TCase& c : cases) {
        TFixture f(8, {2, 3});
        f.Select({0, 7});
        f.selection.SetAnchor(c.anchor);
        f.selection.SetCurrent(c.current);
        f.selection.RangeTo(c.target);
        EXPECT_EQ(f.Selected(), c.selected) << c.anchor << " to " << c.target;
        EXPECT_EQ(f.picks, c.selected) << "each entry added is reported, none of the hidden ones";
        EXPECT_EQ(f.selection.Current(), c.target);
        EXPECT_EQ(f.selection.Anchor(), c.anchorAfter);
    }
}

TEST(MViewSelectionModel, PicksReplaceOrToggleByTheRules) {
    struct TCase {
        bool multi, leaveOne, additive;
        std::vector<int> before;
        int pick;
        std::vector<int> selected;
        int current;
        std::vector<int> picks;
    };
    const TCase cases[] = {
        {true, false, false, {1, 4}, 2, {2}, 2, {2}},
        {true, false, true, {1, 4}, 2, {1, 2, 4}, 2, {2}},
        {true, false, true, {1, 4}, 4, {1}, -1, {-1}},    // toggled off: no current entry
        {true, true, true, {4}, 4, {4}, 4, {}},           // the last one stays
        {false, false, true, {1}, 2, {2}, 2, {2}},        // additive means nothing without multi-selection
        {true, false, false, {1}, 3, {1}, 1, {}},         // a hidden entry is never picked
    };
    for (const TCase& c : cases) {
        TFixture f(6, {3});
        f.Select(c.before);
        f.selection.SetCurrent(c.before.back());
        f.selection.Pick(c.pick, c.additive, {c.multi, c.leaveOne}, true);
        EXPECT_EQ(f.Selected(), c.selected) << "pick " << c.pick;
        EXPECT_EQ(f.selection.Current(), c.current) << "pick " << c.pick;
        EXPECT_EQ(f.picks, c.picks) << "pick " << c.pick;
    }
}

TEST(MViewSelectionModel, ABandKeepsItsBaseAndTheCurrentEntryFollows) {
    TFixture f(10);
    f.Select({1, 8});
    f.selection.SetCurrent(8);
    const std::vector<const TOVImageInfo*> base{f.list.Entry(8)};
    f.selection.Band({4, 5}, base);
    EXPECT_EQ(f.Selected(), (std::vector<int>{4, 5, 8}));
    EXPECT_EQ(f.selection.Current(), 5);
    // Back to nothing covered and no base: nothing stays, and nothing is current.
    f.selection.Band({}, {});
    EXPECT_TRUE(f.Selected().empty());
    EXPECT_EQ(f.selection.Current(), -1);
}

TEST(MViewSelectionModel, TheCurrentEntryAndTheOrderFollowDeletesAndInserts) {
    struct TCase {
        int current, anchor, deleted;
        int currentAfter, anchorAfter;
    };
    const TCase cases[] = {
        {5, 1, 2, 4, 1},   // an entry before it: the current one moves up
        {2, 1, 5, 2, 1},   // one after it: it stays
        {5, 1, 5, 5, 1},   // itself: the next entry takes its place
        {7, 7, 7, 6, -1},  // the last: the one before it, and the anchor past the end goes
        {-1, 0, 3, -1, 0}, // nothing current: nothing becomes current
    };
    for (const TCase& c : cases) {
        TFixture f(8);
        if (c.current >= 0) f.Select({c.current});
        f.selection.SetCurrent(c.current);
        f.selection.SetAnchor(c.anchor);
        f.Delete(c.deleted);
        EXPECT_EQ(f.selection.Current(), c.currentAfter) << "delete " << c.deleted;
        EXPECT_EQ(f.selection.Anchor(), c.anchorAfter) << "delete " << c.deleted;
        EXPECT_EQ(f.Selected(), c.currentAfter >= 0 ? std::vector<int>{c.currentAfter} : std::vector<int>{});
    }

    // Marked out of order, read in order; an insert before them moves them and the current entry.
    TFixture f(8);
    f.Select({6, 1, 3});
    f.selection.SetCurrent(3);
    EXPECT_EQ(f.Selected(), (std::vector<int>{1, 3, 6}));
    f.list.Insert(2);
    f.selection.Inserted(2);
    EXPECT_EQ(f.Selected(), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(f.selection.Current(), 4);
}

}  // namespace
