/*
 * Places a zoomed image in the client area and tables which image pixel each screen pixel shows.
 * PlaceAxis works out one axis from the view origin, alignment and margin, and BuildTable lists
 * the column under each visible position. Place stores both axes and their tables, and the four
 * conversions read only that stored state, so they match painting once Place has run on the
 * current inputs.
 */
#include "view/view_geometry.h"

#include <algorithm>
#include <cmath>

// Unlike std::round, 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double value) { return int(std::nearbyint(value)); }  // the default rounding mode is to even

namespace {

int Trunc(double value) { return int(std::trunc(value)); }

// An image column's zoomed position, and the image column of a zoomed position, for one axis.
struct TScale {
    double zoom;
    int imageSize;
    // The image column a zoomed position shows.
    int ColumnAt(int zoomed) const {
        if (imageSize <= 0) return 0;
        // Magnified, positions map down by truncation: at zoom 200, position 5 shows column 2,
        // capped at the last column.
        if (zoom > 100) return std::min(Trunc(zoomed * 100.0 / zoom), imageSize - 1);
        // Zoomed out: the smallest column that maps onto the position.
        int c = std::max(0, Trunc(zoomed * 100.0 / zoom));
        while (c < imageSize - 1 && Trunc(c * zoom / 100) < zoomed) ++c;
        while (c > 0 && Trunc((c - 1) * zoom / 100) >= zoomed) --c;
        // At zoom 50, position 3 ends on column 6: Trunc(5 * 0.5) = 2 falls short, and Trunc(6 *
        // 0.5) = 3 reaches it.
        return c;
    }
    // The first zoomed position that shows a column.
    int FirstPositionOf(int column) const {
        if (zoom <= 100) return Trunc(column * zoom / 100);
        int s = std::max(0, Trunc(column * zoom / 100));
        while (s > 0 && ColumnAt(s - 1) >= column) --s;
        while (ColumnAt(s) < column) ++s;
        // Magnified, the search walks from the estimate to the first position whose ColumnAt
        // reaches the column: at zoom 150, column 1 starts at 2, because position 1 still shows
        // column 0.
        return s;
    }
};

struct TAxisPlacement {
    int zoomed = 0, visible = 0, offset = 0, first = 0, count = 0, snapped = 0;
};

TAxisPlacement PlaceAxis(int image, int area, double zoom, int view, int align, int margin) {
    TAxisPlacement p;
    p.zoomed = RoundHalfEven(image * zoom / 100);
    p.visible = std::min(p.zoomed, area);
    // Only an image narrower than the area is aligned: area 800 and zoomed 500 give offset 150
    // centred or 300 at the far end; the margin is then added to every offset.
    if (p.visible < area) {
        if (align == 1) p.offset = (area - p.visible) / 2;
        else if (align == 2) p.offset = std::min(area - p.zoomed, area - margin);
    }
    p.offset += margin;
    // An empty image keeps first, count and snapped at 0, and its table comes out empty.
    if (p.zoomed <= 0 || image <= 0) return p;
    const TScale scale{zoom, image};
    p.first = std::clamp(scale.ColumnAt(view), 0, image - 1);
    // The table starts at the first position of the first column, so painting starts on a column
    // boundary even when the view origin falls inside a magnified column.
    p.snapped = scale.FirstPositionOf(p.first);
    p.count = RoundHalfEven(double(image) / p.zoomed * p.visible);
    if (p.first + p.count > image) p.count = std::max(0, image - p.first);
    // Truncation can leave count columns covering fewer than the visible positions, so columns are
    // added until they cover the span or the image ends.
    if (zoom > 100)
        while (Trunc(p.count * zoom / 100) < p.visible && p.first + p.count < image) ++p.count;
    return p;
}

void BuildTable(std::vector<int>& table, const TAxisPlacement& p, double zoom, int image) {
    const TScale scale{zoom, image};
    table.resize(size_t(std::max(0, p.visible)));
    for (int s = 0; s < p.visible; ++s) table[size_t(s)] = scale.ColumnAt(p.snapped + s);
}

// Inside the visible span the table gives exactly the painted column; outside it, for example in
// the margin, the column is extrapolated linearly from first.
int ScreenToImage(int client, const TAxisPlacement& p, const std::vector<int>& table, double zoom) {
    const int s = client - p.offset;
    if (s >= 0 && s < int(table.size())) return table[size_t(s)];
    return Trunc(s * 100.0 / zoom + p.first);
}

// Visible columns go back through FirstPositionOf, landing where painting starts them; other
// columns are extrapolated from the snapped origin and rounded.
int ImageToScreen(int column, const TAxisPlacement& p, double zoom, int image) {
    if (column >= p.first && column < p.first + p.count) {
        const TScale scale{zoom, image};
        return scale.FirstPositionOf(column) - p.snapped + p.offset;
    }
    return RoundHalfEven((column - p.snapped * 100.0 / zoom) * zoom / 100 + p.offset);
}

}  // namespace

int TOVViewGeometry::AreaWidth() const { return std::max(0, ClientWidth - 2 * OuterMargin); }
int TOVViewGeometry::AreaHeight() const { return std::max(0, ClientHeight - 2 * OuterMargin); }

// Percent zoom: a control 502 wide with border 1, no margin and an image 1000 wide gives 500 / 10
// = 50.
double TOVViewGeometry::FitZoom() const {
    if (ImageWidth <= 0 || ImageHeight <= 0) return 0;
    const double zx = (ControlWidth - 2 * (BorderX + OuterMargin)) / (ImageWidth / 100.0);
    const double zy = (ControlHeight - 2 * (BorderY + OuterMargin)) / (ImageHeight / 100.0);
    return std::min(zx, zy);
}

double TOVViewGeometry::AutoFitZoom() const {
    // The client area less the border once more on each side and the margins.
    const int areaW = ClientWidth - (ControlWidth - ClientWidth) - 2 * OuterMargin;
    const int areaH = ClientHeight - (ControlHeight - ClientHeight) - 2 * OuterMargin;
    const int w = ImageWidth, h = ImageHeight;
    if (areaW < 1 || areaH < 1 || w < 2 || h < 2) return 100;
    // FitMode 0 fits the tighter axis: an image 2000 by 1000 in an area 1000 by 800 has ratios 2
    // and 1.25, so it fits by width.
    const bool byWidth = FitMode == 1 || (FitMode == 0 && double(w) / areaW > double(h) / areaH);
    const double natural = std::max(100.0, NaturalZoom);
    if (FitMode == 2 || !byWidth) {
        const double r = FitMode == 2 ? (ControlHeight - 2 * (BorderY + OuterMargin)) / (h / 100.0) : FitZoom();
        if (areaH < h * natural / 100) return AutoShrink ? r : natural;
        return AutoStretch ? r : natural;
    }
    const double r = FitMode == 1 ? (ControlWidth - 2 * (BorderX + OuterMargin)) / (w / 100.0) : FitZoom();
    if (areaW < w * natural / 100) return AutoShrink ? r : natural;
    return AutoStretch ? r : natural;
}

void TOVViewGeometry::ScrollLimits(int& maxX, int& maxY) const {
    const int areaW = AreaWidth(), areaH = AreaHeight();
    int zw = Trunc(ImageWidth * ZoomX / 100), zh = Trunc(ImageHeight * ZoomY / 100);
    // With scroll bars allowed and the image over 10 pixels beyond the area on both axes, one more
    // image column and row count in the zoomed sizes, raising both limits.
    if (zw > areaW + 10 && zh > areaH + 10 && ScrollBarsAllowed) {
        zw = Trunc((ImageWidth + 1) * ZoomX / 100);
        zh = Trunc((ImageHeight + 1) * ZoomY / 100);
    }
    maxX = zw - areaW;
    maxY = zh - areaH;
    // No whole image column (row) to bring in: nothing to scroll.
    if (maxX < 0 || Trunc(maxX * 100.0 / ZoomX) < 1) maxX = 0;
    if (maxY < 0 || Trunc(maxY * 100.0 / ZoomY) < 1) maxY = 0;
    // An image that fits the control is never scrolled, even when scroll bars take part of it.
    if (zw <= ControlWidth - 2 * OuterMargin && zh <= ControlHeight - 2 * OuterMargin) maxX = maxY = 0;
}

void TOVViewGeometry::ApplyZoomKeepingCentre(double zoom) {
    const int areaW = AreaWidth(), areaH = AreaHeight();
    // The centre point comes from the old zoom and the offsets of the last Place.
    const int bx = RoundHalfEven((areaW / 2 + ViewX + OuterMargin - placement_.OffsetX) * 100.0 / ZoomX);
    const int by = RoundHalfEven((areaH / 2 + ViewY + OuterMargin - placement_.OffsetY) * 100.0 / ZoomY);
    ZoomX = ZoomY = zoom;
    int maxX = 0, maxY = 0;
    ScrollLimits(maxX, maxY);
    // Area 400 at zoom 100 and origin 0 gives point 200, which at zoom 200 needs origin 200,
    // clamped to the new limits; the placement stays stale until Place runs.
    ViewX = std::clamp(Trunc(bx * zoom / 100 - areaW / 2), 0, maxX);
    ViewY = std::clamp(Trunc(by * zoom / 100 - areaH / 2), 0, maxY);
}

void TOVViewGeometry::Place() {
    const TAxisPlacement x = PlaceAxis(ImageWidth, AreaWidth(), ZoomX, ViewX, AlignX, OuterMargin);
    const TAxisPlacement y = PlaceAxis(ImageHeight, AreaHeight(), ZoomY, ViewY, AlignY, OuterMargin);
    placement_ = {x.zoomed, y.zoomed, x.visible, y.visible, x.offset, y.offset, x.first, y.first, x.count, y.count};
    snappedX_ = x.snapped;
    snappedY_ = y.snapped;
    BuildTable(columnOfScreen_, x, ZoomX, ImageWidth);
    BuildTable(rowOfScreen_, y, ZoomY, ImageHeight);
}

namespace {
TAxisPlacement AxisOf(const TOVPlacement& p, int snapped, bool horizontal) {
    TAxisPlacement a;
    a.zoomed = horizontal ? p.ZoomedWidth : p.ZoomedHeight;
    a.visible = horizontal ? p.VisibleWidth : p.VisibleHeight;
    a.offset = horizontal ? p.OffsetX : p.OffsetY;
    a.first = horizontal ? p.FirstColumn : p.FirstRow;
    a.count = horizontal ? p.Columns : p.Rows;
    a.snapped = snapped;
    return a;
}
}  // namespace

int TOVViewGeometry::XScr2Bmp(int x) const {
    return ScreenToImage(x, AxisOf(placement_, snappedX_, true), columnOfScreen_, ZoomX);
}
int TOVViewGeometry::YScr2Bmp(int y) const {
    return ScreenToImage(y, AxisOf(placement_, snappedY_, false), rowOfScreen_, ZoomY);
}
int TOVViewGeometry::XBmp2Scr(int x) const { return ImageToScreen(x, AxisOf(placement_, snappedX_, true), ZoomX, ImageWidth); }
int TOVViewGeometry::YBmp2Scr(int y) const { return ImageToScreen(y, AxisOf(placement_, snappedY_, false), ZoomY, ImageHeight); }
