/*
 * Moves the same widgets between a wide and a narrow placement in one grid as the panel's width
 * crosses what the wide one needs. The constructor arranges both ways to measure each minimum
 * width, keeps the wide one, gives the panel the narrow minimum and ignores its horizontal size
 * hint; a resize filter then re-arranges only when the state flips.
 */
#include "app/command_area.h"

#include <QEvent>
#include <QGridLayout>
#include <QWidget>

TCommandArea::TCommandArea(QWidget* panel, QGridLayout* grid, std::vector<TCommandPlacement> placements,
                           std::function<void(QGridLayout&, bool)> columns)
    : QObject(panel), panel_(panel), grid_(grid), placements_(std::move(placements)), columns_(std::move(columns)) {
    // The window may be as narrow as the narrow arrangement; the panel takes the width it is given.
    Arrange(true);
    const int narrowWidth = grid_->minimumSize().width();
    Arrange(false);
    wideWidth_ = grid_->minimumSize().width();
    panel_->setMinimumWidth(narrowWidth);
    QSizePolicy policy = panel_->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    panel_->setSizePolicy(policy);
    panel_->installEventFilter(this);
}

bool TCommandArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) {
        // With wideWidth_ at 600, a width of 599 turns narrow and 600 turns wide again.
        const bool narrow = panel_->width() < wideWidth_;
        if (narrow != narrow_) Arrange(narrow);
    }
    return QObject::eventFilter(watched, event);
}

void TCommandArea::Arrange(bool narrow) {
    narrow_ = narrow;
    // Widgets, stretches and minimum widths are cleared first so nothing of the other arrangement
    // stays behind.
    for (const TCommandPlacement& placement : placements_) grid_->removeWidget(placement.widget);
    for (int column = 0; column < grid_->columnCount(); ++column) {
        grid_->setColumnStretch(column, 0);
        grid_->setColumnMinimumWidth(column, 0);
    }
    for (const TCommandPlacement& placement : placements_) {
        const TCommandCell& cell = narrow ? placement.narrow : placement.wide;
        grid_->addWidget(placement.widget, cell.row, cell.column, cell.rowSpan, cell.columnSpan, cell.alignment);
    }
    columns_(*grid_, narrow);
    grid_->invalidate();
}
