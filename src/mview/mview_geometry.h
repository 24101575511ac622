#pragma once
// TOVMGeometry: where the thumbnail view's cells are. Owns the layout's parameters and metrics,
// the entries shown in layout order with their cells, the content's extent and the view's origin
// (its scroll position); answers which entry lies at a point or meets a rectangle. No widget: the
// view gives it the client size and the entries' visibility. GUI thread (it is the view's).
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

#include "mview/mview_layout.h"

class TOVMGeometry {
public:
    // Changed by the view's setters; the next Lay applies them.
    TOVMLayoutParams& Params() { return params_; }
    const TOVMLayoutParams& Params() const { return params_; }
    const TOVMLayoutMetrics& Metrics() const { return metrics_; }

    // Lays out count entries, those for which shown(i) holds, in a client area of this size;
    // placed(i, cell, row, column) is told each shown entry's cell origin.
    void Lay(QSize client, int count, const std::function<bool(int)>& shown,
             const std::function<void(int index, QPoint origin, int row, int column)>& placed);
    // The column count chosen by the next Lay is the grid width again (after a change of it).
    void ResetColumns() { effectiveColumns_ = params_.GridWidth; }
    void Forget();  // no entries: nothing shown, origin at the start

    const std::vector<int>& Shown() const { return shown_; }
    QRect CellRect(size_t slot) const;
    QSize Extent() const { return extent_; }

    int X() const { return x_; }
    int Y() const { return y_; }
    int MaxX(QSize client) const;
    int MaxY(QSize client) const;
    // Clamped to what the client area can show; true when it moved.
    bool SetOrigin(int x, int y, QSize client);
    // Keeps the same place when the content grows or shrinks by this factor (a zoom).
    void ScaleOrigin(double factor);
    // The origin that brings the cell into the client area (centred, or by the least move).
    QPoint OriginShowing(const QRect& cell, QSize client, bool centre) const;

    // In content coordinates: the shown entry whose cell holds the point (-1: none), and those whose
    // cells meet the rectangle (spacing between cells hits nothing), in ascending order.
    int IndexAt(QPoint content) const;
    std::vector<int> IndexesIn(const QRect& content) const;

private:
    struct TGrid {
        int columns, rows, xBase, yBase;
    };
    TGrid Grid() const;
    // The shown entry at a visual row and column (columns counted from the left), -1 when none.
    int SlotAt(int row, int visualColumn, const TGrid& grid) const;

    TOVMLayoutParams params_;
    TOVMLayoutMetrics metrics_;
    int effectiveColumns_ = -1;
    std::vector<int> shown_;     // indexes of the entries shown, in layout order
    std::vector<QPoint> cells_;  // their cells' origins
    QSize extent_;
    int x_ = 0, y_ = 0;
};
