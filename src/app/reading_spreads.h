#pragma once
// The reading mode's pages arranged for the screen: one page at a time, or two side by side where
// both are portrait, the first page alone (a cover) and a landscape page alone (a spread printed
// across two pages). Pure: any thread.
#include <QSize>
#include <cstdint>
#include <vector>

enum TOVReadingFit : uint8_t { ovrfPage, ovrfWidth, ovrfHeight, ovrfActual };

// Pages by their place in the reading order; Second -1 when the spread has one page.
struct TOVSpread {
    int First = -1, Second = -1;
    bool operator==(const TOVSpread&) const = default;
};

// sizes: each page's size, empty while unknown (taken as portrait until known).
std::vector<TOVSpread> ArrangeSpreads(const std::vector<QSize>& sizes, bool twoPages, bool coverAlone);
// The spread that shows page (0 when none does).
int SpreadOfPage(const std::vector<TOVSpread>& spreads, int page);
// The fitted size of a picture of size in an area: the whole page, its width, its height, or as
// it is.
QSize FittedSize(QSize picture, QSize area, TOVReadingFit fit);
