/*
 * Groups pages into spreads greedily in reading order, finds a page's spread by linear search, and
 * scales a page size for a fit.
 */
#include "app/reading_spreads.h"

#include <algorithm>

namespace {

bool Landscape(const QSize& size) { return !size.isEmpty() && size.width() > size.height(); }

}  // namespace

std::vector<TOVSpread> ArrangeSpreads(const std::vector<QSize>& sizes, bool twoPages, bool coverAlone) {
    std::vector<TOVSpread> spreads;
    const int count = int(sizes.size());
    for (int page = 0; page < count;) {
        TOVSpread spread{page, -1};
        // With cover alone, the sizes portrait, portrait, landscape, portrait, portrait give {0},
        // {1} (its neighbour is landscape), {2}, {3,4}.
        const bool alone = !twoPages || (coverAlone && page == 0) || Landscape(sizes[size_t(page)]);
        if (!alone && page + 1 < count && !Landscape(sizes[size_t(page + 1)])) spread.Second = page + 1;
        spreads.push_back(spread);
        page = spread.Second >= 0 ? spread.Second + 1 : page + 1;
    }
    return spreads;
}

int SpreadOfPage(const std::vector<TOVSpread>& spreads, int page) {
    for (size_t i = 0; i < spreads.size(); ++i)
        if (spreads[i].First == page || spreads[i].Second == page) return int(i);
    return 0;
}

QSize FittedSize(QSize picture, QSize area, TOVReadingFit fit) {
    if (picture.isEmpty() || area.isEmpty()) return picture;
    switch (fit) {
    case ovrfActual: return picture;
    // Multiplied in 64 bits before dividing. For example, 1000x1500 fitted to width 800 gives
    // 800x1200, and the result is never below 1 pixel.
    case ovrfWidth: return QSize(area.width(), std::max(1, int(int64_t(picture.height()) * area.width() / picture.width())));
    case ovrfHeight: return QSize(std::max(1, int(int64_t(picture.width()) * area.height() / picture.height())), area.height());
    case ovrfPage: break;
    }
    return picture.scaled(area, Qt::KeepAspectRatio);
}
