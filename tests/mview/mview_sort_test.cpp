// Sorting: every key both ways, the folder rules, the tie rules, the "Random" hash, and the
// quicksort against std::sort on many names.
#include "mview/mview_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using TRecords = std::vector<std::unique_ptr<TOVImageInfo>>;

// Builds one test record: the single date goes into both CreateDate and EditDate, so the two date
// keys give the same order, and the kind defaults to an image.
std::unique_ptr<TOVImageInfo> Entry(const std::string& name, int64_t size = 0, double date = 0, uint8_t kind = kEntryImage) {
    auto e = std::make_unique<TOVImageInfo>();
    e->FileName = name;
    e->FileSize = size;
    e->CreateDate = e->EditDate = date;
    e->Kind = kind;
    return e;
}

// Returns the full names in the order the records now stand, so each check compares the order that
// SortEntries left.
std::vector<std::string> Names(const TRecords& records) {
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r->FileName);
    return names;
}

// The expected values are unsigned 32-bit, and the cases cover the empty name, a single byte, a
// plain file name and a name whose two UTF-8 bytes form one character.
TEST(MViewSort, NameHashMatchesTheReferenceValues) {
    // Values computed independently from the published definition.
    EXPECT_EQ(NameHash(std::string_view("")), 0x106e08d9u);
    EXPECT_EQ(NameHash(std::string_view("a")), 0xa2d0b27cu);
    EXPECT_EQ(NameHash(std::string_view("abcd")), 0xc49daec6u);
    EXPECT_EQ(NameHash(std::string_view("IMG_0001.jpg")), 0x4640bafeu);
    EXPECT_EQ(NameHash(std::string_view("\xC3\xA9")), 0x07535594u);  // one UTF-16 unit
}

TEST(MViewSort, EveryKeyAscendingAndDescending) {
    struct Case {
        TOVOvantaMViewSortBy key;
        std::vector<std::string> ascending;
    } cases[] = {
        {ovsbFilename, {"/z.zip/Zeta.jpg", "/z.zip/a/b.png", "/z.zip/alpha.gif", "/z.zip/b.bmp"}},
        {ovsbFilenameWithoutPath, {"/z.zip/Zeta.jpg", "/z.zip/alpha.gif", "/z.zip/b.bmp", "/z.zip/a/b.png"}},
        {ovsbFileExtension, {"/z.zip/b.bmp", "/z.zip/alpha.gif", "/z.zip/Zeta.jpg", "/z.zip/a/b.png"}},
        {ovsbFileSize, {"/z.zip/a/b.png", "/z.zip/b.bmp", "/z.zip/alpha.gif", "/z.zip/Zeta.jpg"}},
        {ovsbCreateDate, {"/z.zip/b.bmp", "/z.zip/Zeta.jpg", "/z.zip/a/b.png", "/z.zip/alpha.gif"}},
        {ovsbEditDate, {"/z.zip/b.bmp", "/z.zip/Zeta.jpg", "/z.zip/a/b.png", "/z.zip/alpha.gif"}},
        {ovsbNaturalFilename, {"/z.zip/a/b.png", "/z.zip/alpha.gif", "/z.zip/b.bmp", "/z.zip/Zeta.jpg"}},
    };
    // Descending is checked as the exact reverse of ascending, so every key must rank these four
    // records with no ties. For the case-sensitive name keys, "Zeta" comes first because 'Z' sorts
    // before every lower-case letter, and "/a/b.png" precedes "/alpha.gif" because '/' sorts
    // before 'l'.
    for (const Case& c : cases) {
        for (bool descending : {false, true}) {
            TRecords records;
            records.push_back(Entry("/z.zip/alpha.gif", 300, 40));
            // 5 << 32 is 21474836480 bytes, so it must sort last by size. If the size were cut to
            // 32 bits it would read as 0 and sort first.
            records.push_back(Entry("/z.zip/Zeta.jpg", int64_t(5) << 32, 20));  // beyond 32 bits
            records.push_back(Entry("/z.zip/b.bmp", 200, 10));
            records.push_back(Entry("/z.zip/a/b.png", 100, 30));
            // The flags are bits OR'ed into one byte, and the view sources are left empty because
            // none of these keys reads them.
            SortEntries(records, c.key, uint8_t((descending ? kSortDescending : 0) | kSortCaseSensitive), {});
            std::vector<std::string> expected = c.ascending;
            if (descending) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Names(records), expected) << int(c.key) << (descending ? " descending" : "");
        }
    }
}

// The camera's date where a picture's was read, the entry's date for the others.
TEST(MViewSort, DateTakenFallsBackToTheEntrysDate) {
    // Ascending trace: old-camera (DateTaken 5, its entry date 60 ignored), no-camera (entry date
    // 30), then two at 50: new-camera by DateTaken and same-day by entry date. Case-insensitive
    // names break that tie, "new" before "same", and descending reverses it, so same-day leads.
    TRecords records;
    records.push_back(Entry("/z.zip/new-camera.jpg", 0, 10));
    records.back()->DateTaken = 50;
    records.push_back(Entry("/z.zip/old-camera.jpg", 0, 60));
    records.back()->DateTaken = 5;
    records.push_back(Entry("/z.zip/no-camera.png", 0, 30));
    records.push_back(Entry("/z.zip/same-day.png", 0, 50));
    SortEntries(records, ovsbDateTaken, 0, {});
    EXPECT_EQ(Names(records), (std::vector<std::string>{"/z.zip/old-camera.jpg", "/z.zip/no-camera.png", "/z.zip/new-camera.jpg",
                                                        "/z.zip/same-day.png"}));
    SortEntries(records, ovsbDateTaken, kSortDescending, {});
    EXPECT_EQ(Names(records).front(), "/z.zip/same-day.png");
}

TEST(MViewSort, NaturalOrderReadsNumbersAsNumbersAndIgnoresCase) {
    struct Case {
        std::vector<std::string> given, ascending;
    } cases[] = {
        {{"img2.jpg", "img10.jpg", "img1.jpg", "IMG3.jpg"}, {"img1.jpg", "img2.jpg", "IMG3.jpg", "img10.jpg"}},
        // Leading zeros do not make a number larger; a longer run of digits is a larger number.
        {{"p100.png", "p020.png", "p3.png", "p0001.png"}, {"p0001.png", "p3.png", "p020.png", "p100.png"}},
        // Numbers inside names, not only at their ends.
        {{"day10-2.jpg", "day9-10.jpg", "day9-9.jpg"}, {"day9-9.jpg", "day9-10.jpg", "day10-2.jpg"}},
    };
    // In the second case p0001 reads as 1, p3 as 3, p020 as 20 and p100 as 100, which gives the
    // expected order.
    for (const Case& c : cases) {
        for (bool descending : {false, true}) {
            TRecords records;
            for (const std::string& name : c.given) records.push_back(Entry("/z.zip/" + name));
            // A folder stays before the files ascending (after them descending), as with "Filename".
            records.push_back(Entry("/z.zip/folder9", 0, 0, kEntryFolder));
            SortEntries(records, ovsbNaturalFilename, uint8_t((descending ? kSortDescending : 0) | kSortCaseSensitive), {});
            std::vector<std::string> expected{"/z.zip/folder9"};
            for (const std::string& name : c.ascending) expected.push_back("/z.zip/" + name);
            if (descending) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Names(records), expected) << c.given.front() << (descending ? " descending" : "");
        }
    }
    // Names equal but for letter case keep a fixed order (the case-sensitive name decides).
    TRecords same;
    same.push_back(Entry("/z.zip/a1.jpg"));
    same.push_back(Entry("/z.zip/A1.jpg"));
    // "A1" comes first because 'A' sorts before 'a' once the case-insensitive natural comparison
    // finds the two names equal.
    SortEntries(same, ovsbNaturalFilename, kSortCaseSensitive, {});
    EXPECT_EQ(Names(same), (std::vector<std::string>{"/z.zip/A1.jpg", "/z.zip/a1.jpg"}));
}

TEST(MViewSort, CaseSensitivityFoldersAndTies) {
    TRecords records;
    records.push_back(Entry("/z.zip/apple.jpg"));
    records.push_back(Entry("/z.zip/Zebra.jpg"));
    // Case-sensitive comparison puts 'Z' before 'a'. With flags 0 the letters are compared without
    // case, so "apple" leads instead.
    SortEntries(records, ovsbFilename, kSortCaseSensitive, {});
    EXPECT_EQ(records[0]->FileName, "/z.zip/Zebra.jpg");  // upper case first
    SortEntries(records, ovsbFilename, 0, {});
    EXPECT_EQ(records[0]->FileName, "/z.zip/apple.jpg");

    // Folders first by their last part, files after; descending reverses everything.
    TRecords mixed;
    mixed.push_back(Entry("/z.zip/b.jpg", 1));
    mixed.push_back(Entry("/z.zip/x/zoo", 0, 0, kEntryFolder));
    mixed.push_back(Entry("/z.zip/a.jpg", 2));
    mixed.push_back(Entry("/z.zip/y/alpha", 0, 0, kEntryFolder));
    // The folders are ranked by their last parts, "alpha" before "zoo", even though their full
    // paths would put "/x/zoo" first. The files come after, by size 1 then 2, and the descending
    // sort reverses the whole list.
    SortEntries(mixed, ovsbFileSize, 0, {});
    EXPECT_EQ(Names(mixed), (std::vector<std::string>{"/z.zip/y/alpha", "/z.zip/x/zoo", "/z.zip/b.jpg", "/z.zip/a.jpg"}));
    SortEntries(mixed, ovsbFileSize, kSortDescending, {});
    EXPECT_EQ(Names(mixed), (std::vector<std::string>{"/z.zip/a.jpg", "/z.zip/b.jpg", "/z.zip/x/zoo", "/z.zip/y/alpha"}));

    // Equal sizes fall back to the full names.
    TRecords ties;
    // All three sizes are 7, so the size key ties and the full names alone decide the order.
    for (const char* name : {"/z.zip/c.jpg", "/z.zip/a.jpg", "/z.zip/b.jpg"}) ties.push_back(Entry(name, 7));
    SortEntries(ties, ovsbFileSize, kSortCaseSensitive, {});
    EXPECT_EQ(Names(ties), (std::vector<std::string>{"/z.zip/a.jpg", "/z.zip/b.jpg", "/z.zip/c.jpg"}));

    // The texts of a position come from the view.
    TRecords texts;
    for (const char* name : {"/1", "/2", "/3"}) texts.push_back(Entry(name));
    TOVSortSources sources;
    // Only position 2 yields a text: for "/1" it is 'd' - '1' + '0' = 'c', for "/2" 'b', for "/3"
    // 'a'. Ascending by that text gives /3, /2, /1, the reverse of the name order, so the view's
    // text for position 2 is what decided.
    sources.Text = [](const TOVImageInfo& e, int position) { return position == 2 ? std::string(1, char('d' - e.FileName[1] + '0')) : ""; };
    SortEntries(texts, ovsbInfoText, 0, sources);
    EXPECT_EQ(Names(texts), (std::vector<std::string>{"/3", "/2", "/1"}));
    // ovsbNone must neither throw nor move any record.
    EXPECT_NO_THROW(SortEntries(texts, ovsbNone, 0, {}));
    EXPECT_EQ(Names(texts), (std::vector<std::string>{"/3", "/2", "/1"}));
}

TEST(MViewSort, RandomShufflesTheSameArchiveTheSameWay) {
    TRecords a, b;
    std::vector<std::string> original;
    for (int i = 0; i < 200; ++i) {
        original.push_back("/p.zip/IMG_" + std::to_string(1000 + i) + ".jpg");
        a.push_back(Entry(original.back()));
        b.push_back(Entry(original.back()));
    }
    SortEntries(a, ovsbRandom, 0, {});
    SortEntries(b, ovsbRandom, 0, {});
    // Two separate record sets with the same names come out in the same order, so the shuffle
    // depends on the names alone.
    EXPECT_EQ(Names(a), Names(b));
    EXPECT_NE(Names(a), original);
    std::vector<std::string> sorted = Names(a);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, original);  // a permutation: nothing lost or doubled
}

TEST(MViewSort, QuicksortAgreesWithStdSortAndKeepsParallelSlotsInStep) {
    // The fixed seed makes the 20000 names repeatable. The "_i" suffix makes every name unique
    // even though the prefixes repeat, so exactly one correct order exists.
    std::mt19937 random(7);
    TRecords records;
    std::vector<std::string> reference;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "/a.zip/" + std::to_string(random() % 5000) + "_" + std::to_string(i) + ".jpg";
        records.push_back(Entry(name));
        reference.push_back(name);
    }
    // A parallel array that must follow every swap (the per-entry parameters).
    std::vector<std::string> parallel = reference;
    // The callback receives the two indices of each swap the sort performs. "parallel" ends up
    // equal to the sorted names only if every swap is reported.
    SortEntries(records, ovsbFilename, kSortCaseSensitive, {},
                [&](int x, int y) { std::swap(parallel[size_t(x)], parallel[size_t(y)]); });
    std::sort(reference.begin(), reference.end());
    // Case-sensitive ovsbFilename on these folder-free names must match std::string's byte-wise
    // ordering.
    EXPECT_EQ(Names(records), reference);
    EXPECT_EQ(parallel, reference);
}

TEST(MViewSort, ASortedListWithEntriesAppendedSortsAsAWholeOne) {
    // A folder listed batch by batch: the list sorted so far, then a batch in no order (some of
    // it sorting in front of everything, some between, some after), folders among them.
    struct TCase {
        TOVOvantaMViewSortBy key;
        uint8_t flags;
        size_t sorted, appended;
    };
    for (const TCase c : {TCase{ovsbFilename, kSortCaseSensitive, 6000, 3000}, TCase{ovsbFilename, kSortDescending, 6000, 100},
                          TCase{ovsbFileSize, kSortCaseSensitive, 3000, 3000}, TCase{ovsbEditDate, 0, 2500, 1}}) {
        // key * 100 + flags tells the four cases apart in failure messages.
        SCOPED_TRACE(int(c.key) * 100 + c.flags);
        // Reseeding for each case makes the records, the folder picks and the split point
        // repeatable.
        std::mt19937 random(11);
        auto make = [&](size_t i) {
            const bool folder = random() % 50 == 0;
            return Entry("/f/" + std::to_string(random() % 100000) + "_" + std::to_string(i), int64_t(random() % 500),
                         double(random() % 300), folder ? kEntryFolder : kEntryImage);
        };
        TRecords records, whole;
        for (size_t i = 0; i < c.sorted + c.appended; ++i) {
            records.push_back(make(i));
            auto copy = std::make_unique<TOVImageInfo>();
            *copy = TOVImageInfo{};
            // The copies carry only name, size, edit date and kind, which are every field the
            // three keys tested here read.
            copy->FileName = records.back()->FileName, copy->FileSize = records.back()->FileSize;
            copy->EditDate = records.back()->EditDate, copy->Kind = records.back()->Kind;
            whole.push_back(std::move(copy));
        }
        // The first part sorted first, alone.
        TRecords tail(std::make_move_iterator(records.begin() + std::ptrdiff_t(c.sorted)), std::make_move_iterator(records.end()));
        records.resize(c.sorted);
        SortEntries(records, c.key, c.flags, {});
        for (auto& r : tail) records.push_back(std::move(r));
        std::vector<std::string> parallel = Names(records);
        // The second sort receives a sorted prefix followed by an unordered batch. It must reach
        // the same order as sorting everything at once, and report each swap as before.
        SortEntries(records, c.key, c.flags, {}, [&](int x, int y) { std::swap(parallel[size_t(x)], parallel[size_t(y)]); });
        SortEntries(whole, c.key, c.flags, {});
        EXPECT_EQ(Names(records), Names(whole));
        EXPECT_EQ(parallel, Names(records));
    }
}

}  // namespace

// Folders sort naturally and without case even under kSortCaseSensitive, giving alpha, Beta, img2,
// img10. Files keep the ordinal rule, so "B.jpg" precedes "a.jpg".
TEST(MViewSort, FoldersComeInTheFolderTreesNaturalOrder) {
    // The tree lists folders naturally and case-folded; the grid lists the same folders alike.
    TRecords records;
    for (const char* name : {"/z.zip/img10/", "/z.zip/Beta/", "/z.zip/img2/", "/z.zip/alpha/"})
        records.push_back(Entry(name, 0, 0, kEntryFolder));
    records.push_back(Entry("/z.zip/B.jpg"));
    records.push_back(Entry("/z.zip/a.jpg"));
    SortEntries(records, ovsbFilename, kSortCaseSensitive, {});
    EXPECT_EQ(Names(records), (std::vector<std::string>{"/z.zip/alpha/", "/z.zip/Beta/", "/z.zip/img2/", "/z.zip/img10/",
                                                        "/z.zip/B.jpg", "/z.zip/a.jpg"}));  // files: the ordinal rule
    // Descending reverses the whole list to a.jpg, B.jpg, img10/, img2/, Beta/, alpha/, so img10/
    // lands at index 2.
    SortEntries(records, ovsbFilename, kSortCaseSensitive | kSortDescending, {});
    EXPECT_EQ(Names(records)[0], "/z.zip/a.jpg");
    EXPECT_EQ(Names(records)[2], "/z.zip/img10/");
    // NaturalSortKey values compare with <, and 2 ranks below 10 as numbers.
    EXPECT_LT(NaturalSortKey("img2"), NaturalSortKey("img10"));
}
