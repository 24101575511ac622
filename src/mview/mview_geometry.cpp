/*
 * Lays out the shown entries of a list as a grid of cells and answers point and rectangle hit
 * tests against that layout. Lay is the only method here that writes the metrics, shown_, cells_
 * and extent_. shown_ and cells_ are parallel vectors in layout order, and CellRect, Grid, SlotAt,
 * IndexAt and IndexesIn read them by slot. The scroll origin x_, y_ is kept apart from the layout:
 * SetOrigin clamps it against the extent, ScaleOrigin scales it, and Forget resets it. The hit
 * tests find slots by dividing by the pitch from the first cell's origin and then confirm each hit
 * against the cell's own rectangle.
 */
#include "mview/mview_geometry.h"

#include <algorithm>

void TOVMGeometry::Lay(QSize client, int count, const std::function<bool(int)>& shown,
                       const std::function<void(int, QPoint, int, int)>& placed) {
    // The shown entries are counted first, so the metrics are computed for that count and both
    // vectors are reserved once.
    int visible = 0;
    for (int i = 0; i < count; ++i) visible += shown(i) ? 1 : 0;
    // Under a zoom the automatic column count stays what it was, so that zooming keeps the rows.
    const bool keepAutomatic = params_.Zoom * params_.Dpi != 100.0 && params_.GridWidth == -1;
    // When keepAutomatic holds, -1 is passed in place of the stored column count. Otherwise the
    // count stored by the previous Lay is passed: the grid width, or the automatic count a zoomed
    // lay chose.
    metrics_ = ComputeLayoutMetrics(params_, client.width(), client.height(), visible, keepAutomatic ? -1 : effectiveColumns_);
    // A zoomed automatic lay stores the column count it got, so the next Lay reuses that count
    // even without a zoom, until ResetColumns puts the grid width back.
    effectiveColumns_ = keepAutomatic ? metrics_.AutomaticColumns : params_.GridWidth;

    shown_.clear();
    cells_.clear();
    shown_.reserve(size_t(visible));
    cells_.reserve(size_t(visible));
    int c = 0, r = 0, maxLeft = 0, maxTop = 0;
    // Floored at 1 so the column wrap below works even when the metrics report zero or fewer
    // columns.
    const int columns = std::max(1, metrics_.Columns);
    for (int i = 0; i < count; ++i) {
        if (!shown(i)) continue;
        QPoint origin;
        CellOrigin(params_, metrics_, r, c, client.width(), client.height(), origin.rx(), origin.ry());
        placed(i, origin, r, c);
        shown_.push_back(i);
        cells_.push_back(origin);
        maxLeft = std::max(maxLeft, origin.x());
        maxTop = std::max(maxTop, origin.y());
        // In single display mode each shown entry is given row 0, column 0, and the row never
        // advances.
        if (params_.DisplayMode == mdSingle) {
            c = 0;
        } else if (++c >= columns) {
            c = 0;
            ++r;
        }
    }
    // The extent reaches one pitch past the furthest cell origin on each axis. For example,
    // origins up to (300, 500) with a pitch of 110 by 130 give 410 by 630.
    extent_ = QSize(maxLeft + metrics_.PitchWidth, maxTop + metrics_.PitchHeight);
}

void TOVMGeometry::Forget() {
    shown_.clear();
    cells_.clear();
    // Metrics, extent and parameters keep their values from the last Lay.
    x_ = y_ = 0;
}

QRect TOVMGeometry::CellRect(size_t slot) const {
    // A slot out of range gives an empty rectangle, which contains and meets nothing, so the hit
    // tests drop it.
    if (slot >= cells_.size()) return {};
    return QRect(cells_[slot], QSize(metrics_.CellWidth, metrics_.CellHeight));
}

// For example, an extent width of 1000, a client width of 600 and an outer margin of 10 give 380.
// Content narrower than the client gives 0.
int TOVMGeometry::MaxX(QSize client) const { return std::max(0, extent_.width() - client.width() - 2 * params_.OuterMargin); }
int TOVMGeometry::MaxY(QSize client) const { return std::max(0, extent_.height() - client.height() - 2 * params_.OuterMargin); }

bool TOVMGeometry::SetOrigin(int x, int y, QSize client) {
    x = std::clamp(x, 0, MaxX(client));
    y = std::clamp(y, 0, MaxY(client));
    // The comparison comes after clamping, so a request past the end that lands on the current
    // origin reports no move.
    if (x == x_ && y == y_) return false;
    x_ = x, y_ = y;
    return true;
}

void TOVMGeometry::ScaleOrigin(double factor) {
    // Truncates toward zero and does not clamp; a later SetOrigin brings the value back into
    // range.
    x_ = int(x_ * factor);
    y_ = int(y_ * factor);
}

QPoint TOVMGeometry::OriginShowing(const QRect& cell, QSize client, bool centre) const {
    // Puts the cell's centre at the client's centre. The result can be negative or beyond
    // MaxX/MaxY, because it is not clamped here.
    if (centre) return {cell.left() - (client.width() - cell.width()) / 2, cell.top() - (client.height() - cell.height()) / 2};
    int x = x_, y = y_;
    if (cell.left() < x) x = cell.left();
    else if (cell.right() + 1 > x + client.width()) x = cell.right() + 1 - client.width();
    if (cell.top() < y) y = cell.top();
    else if (cell.bottom() + 1 > y + client.height()) y = cell.bottom() + 1 - client.height();
    return {x, y};
}

TOVMGeometry::TGrid TOVMGeometry::Grid() const {
    // Reads cells_.front(), so at least one entry must be shown; IndexAt and IndexesIn check this
    // before calling.
    TGrid grid;
    grid.columns = std::max(1, metrics_.Columns);
    // Ceiling division: 7 shown entries in 3 columns make 3 rows.
    grid.rows = int((shown_.size() + size_t(grid.columns) - 1) / size_t(grid.columns));
    // Right to left, the first cell is the rightmost of its row.
    grid.xBase = params_.RightToLeft ? cells_.front().x() - metrics_.PitchWidth * (grid.columns - 1) : cells_.front().x();
    grid.yBase = cells_.front().y();
    return grid;
}

int TOVMGeometry::SlotAt(int row, int visualColumn, const TGrid& grid) const {
    // Right to left, visual column 0 is the last logical column of the row.
    const int column = params_.RightToLeft ? grid.columns - 1 - visualColumn : visualColumn;
    const size_t slot = size_t(row) * size_t(grid.columns) + size_t(column);
    // A slot past the last shown entry, as in a partly filled last row, gives -1.
    return slot < shown_.size() ? int(slot) : -1;
}

int TOVMGeometry::IndexAt(QPoint content) const {
    if (shown_.empty() || metrics_.PitchHeight <= 0 || metrics_.PitchWidth <= 0) return -1;
    const TGrid grid = Grid();
    // For example, a yBase of 10, a pitch height of 130 and y = 300 give row 290 / 130 = 2. Points
    // below the last row are clamped to it and then fail the containment test.
    const int row = std::clamp(content.y() >= grid.yBase ? (content.y() - grid.yBase) / metrics_.PitchHeight : -1, -1, grid.rows - 1);
    if (row < 0 || content.x() < grid.xBase) return -1;
    const int slot = SlotAt(row, std::min((content.x() - grid.xBase) / metrics_.PitchWidth, grid.columns - 1), grid);
    // The cell rectangle is narrower than the pitch, so a point in the spacing maps to a slot but
    // is rejected here.
    return slot >= 0 && CellRect(size_t(slot)).contains(content) ? shown_[size_t(slot)] : -1;
}

std::vector<int> TOVMGeometry::IndexesIn(const QRect& content) const {
    std::vector<int> hits;
    if (shown_.empty() || content.isEmpty() || metrics_.PitchHeight <= 0 || metrics_.PitchWidth <= 0) return hits;
    const TGrid grid = Grid();
    // The rows and columns the rectangle spans, one more each side for cells that overhang.
    auto span = [](int low, int high, int base, int pitch, int count, int& from, int& to) {
        // Division truncates toward zero for points left of or above the base; the extra row or
        // column and the clamps absorb that.
        from = std::max(0, (low - base) / pitch - 1);
        to = std::min(count - 1, (high - base) / pitch + 1);
    };
    int row0, row1, col0, col1;
    span(content.top(), content.bottom(), grid.yBase, metrics_.PitchHeight, grid.rows, row0, row1);
    span(content.left(), content.right(), grid.xBase, metrics_.PitchWidth, grid.columns, col0, col1);
    for (int row = row0; row <= row1; ++row)
        for (int visual = col0; visual <= col1; ++visual) {
            const int slot = SlotAt(row, visual, grid);
            if (slot >= 0 && CellRect(size_t(slot)).intersects(content)) hits.push_back(shown_[size_t(slot)]);
        }
    // Right to left, the scan order is not entry order, so the hits are sorted.
    std::sort(hits.begin(), hits.end());
    return hits;
}
