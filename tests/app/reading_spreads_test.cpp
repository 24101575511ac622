// The reading mode's spreads and fits alone: pairs of portrait pages after a cover, a landscape
// page alone wherever it falls, unknown sizes taken as portrait, one page at a time when asked.
#include <gtest/gtest.h>

#include "app/reading_spreads.h"

TEST(ReadingSpreads, PortraitPagesPairUpAfterTheCoverAndALandscapePageStandsAlone) {
    const QSize portrait(60, 90), landscape(180, 90), unknown;
    const struct {
        std::vector<QSize> sizes;
        bool twoPages, coverAlone;
        std::vector<TOVSpread> spreads;
    } cases[] = {
        {{portrait, portrait, portrait, landscape, portrait, portrait, portrait}, true, true,
         {{0, -1}, {1, 2}, {3, -1}, {4, 5}, {6, -1}}},
        {{portrait, portrait, landscape, portrait}, true, false, {{0, 1}, {2, -1}, {3, -1}}},
        {{portrait, portrait, unknown, landscape}, true, true, {{0, -1}, {1, 2}, {3, -1}}},
        {{portrait, portrait, portrait}, false, true, {{0, -1}, {1, -1}, {2, -1}}},
        {{}, true, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ArrangeSpreads(c.sizes, c.twoPages, c.coverAlone), c.spreads);
    const std::vector<TOVSpread> spreads = ArrangeSpreads({portrait, portrait, portrait}, true, true);
    EXPECT_EQ(SpreadOfPage(spreads, 2), 1);
    EXPECT_EQ(SpreadOfPage(spreads, 9), 0);
}

TEST(ReadingSpreads, EachFitScalesThePictureItsWay) {
    const QSize page(100, 300), area(400, 200);
    EXPECT_EQ(FittedSize(page, area, ovrfPage), QSize(66, 200));
    EXPECT_EQ(FittedSize(page, area, ovrfWidth), QSize(400, 1200));
    EXPECT_EQ(FittedSize(page, area, ovrfHeight), QSize(66, 200));
    EXPECT_EQ(FittedSize(page, area, ovrfActual), page);
}
