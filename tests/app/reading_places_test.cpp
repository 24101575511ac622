// Where books were left, alone: a place comes back with its settings after the store is opened
// again, the latest book first in the recent list, and a store that cannot be used (a damaged
// file, a folder in its way) remembers nothing without failing.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/reading_places.h"
#include "support/test_support.h"

TEST(ReadingPlaces, APlaceComesBackWithItsSettingsAndTheLatestBookLeadsTheRecentOnes) {
    testsupport::TempDir dir;
    const std::string file = dir / "quorvix/reading-v1.db";
    {
        TOVReadingPlaces places(file);
        for (int i = 0; i < 3; ++i) {
            TOVReadingPlace place;
            place.Book = dir / ("book" + std::to_string(i) + ".cbz/");
            place.Page = 10 + i;
            place.Pages = 40;
            place.Options.RightToLeft = i == 1;
            place.Options.TwoPages = i != 2;
            place.Options.Fit = ovrfWidth;
            place.Seen = 1000 + i;
            places.Remember(place);
        }
    }
    TOVReadingPlaces reopened(file);
    const std::optional<TOVReadingPlace> found = reopened.Find(dir / "book1.cbz/");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Page, 11);
    EXPECT_EQ(found->Pages, 40);
    EXPECT_TRUE(found->Options.RightToLeft);
    EXPECT_TRUE(found->Options.TwoPages);
    EXPECT_EQ(found->Options.Fit, ovrfWidth);
    EXPECT_FALSE(reopened.Find(dir / "other.cbz/"));
    const std::vector<TOVReadingPlace> recent = reopened.Recent(2);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].Book, dir / "book2.cbz/");
    EXPECT_FALSE(recent[0].Options.TwoPages);
    EXPECT_EQ(recent[1].Book, dir / "book1.cbz/");
}

TEST(ReadingPlaces, AStoreThatCannotBeUsedRemembersNothingWithoutFailing) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "quorvix/reading-v1.db", std::string(4096, 'x'));  // no database
    std::filesystem::create_directories(dir.Path() + "/blocked/reading-v1.db");        // a folder in its way
    for (const std::string& file : {dir / "quorvix/reading-v1.db", dir / "blocked/reading-v1.db"}) {
        TOVReadingPlaces places(file);
        TOVReadingPlace place;
        place.Book = "/b.cbz/";
        places.Remember(place);
        EXPECT_FALSE(places.Find("/b.cbz/")) << file;
        EXPECT_TRUE(places.Recent().empty());
    }
}
