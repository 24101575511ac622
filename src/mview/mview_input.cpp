/*
 * Turns the view's mouse, keyboard and wheel events into selection changes, scrolling,
 * Columns-header resizing, hover updates and text-editor cues. A press stores the mouse point, the
 * view origin, the modifiers and the entry under it. Move and a 30 ms auto-scroll timer then
 * re-run ClickSelect against those stored values while the left button is held, and Release
 * decides what a press that changed nothing means. ClickSelect is the shared core: a single or
 * additive pick, a Shift range, or a region band, as the multi-selection options choose. Keys and
 * the wheel step through the slots of Geometry().Shown() or scroll the view directly.
 */
#include "mview/mview_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mview/ovanta_mview.h"

namespace {

bool Ctrl(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }
bool Shift(Qt::KeyboardModifiers m) { return m & Qt::ShiftModifier; }

}  // namespace

TOVMInput::TOVMInput(TOVCustomMView& view, TOVMInputHost& host) : view_(view), host_(host) {
    // The view is the connection's context object, so Qt drops the timer connection if the view is
    // destroyed.
    autoScrollTimer_.setInterval(30);
    QObject::connect(&autoScrollTimer_, &QTimer::timeout, &view_, [this] { AutoScrollStep(); });
}

QRect TOVMInput::RubberBandRect() const {
    // rubberStart_ is in content coordinates. Subtracting the current origin keeps the band's
    // start fixed to the content while the view scrolls; normalized() keeps the rectangle positive
    // when dragging up or left.
    const QPoint start = rubberStart_ - QPoint(view_.ViewX(), view_.ViewY());
    return QRect(start, lastMouse_).normalized();
}

bool TOVMInput::Additive(Qt::KeyboardModifiers m) const {
    // With ovmoForceCTRLKey set, every click behaves as if Ctrl were held.
    return Ctrl(m) || Shift(m) || (view_.MultiSelectionOptions & ovmoForceCTRLKey);
}

// --- mouse ---

void TOVMInput::ClickSelect(QPoint at, Qt::KeyboardModifiers modifiers, bool regionMode) {
    TOVMSelection& selection = host_.InputSelection();
    const bool additive = Additive(modifiers);
    // The plain click path is taken when region selection is off, or when the caller does not ask
    // for region mode.
    if (!(view_.MultiSelectionOptions & ovmoRegion) || !regionMode) {
        const int index = view_.EntryAtPos(at.x(), at.y());
        if (index < 0) return;
        const int current = selection.Current();
        // A Shift range needs a current entry to grow from.
        if (view_.EnableMultiSelect && Shift(modifiers) && current >= 0 && (index != current || additive)) {
            if (view_.MultiSelectionOptions & ovmoRegionOnShift) {
                const QRect a = view_.EntryRect(current), b = view_.EntryRect(index);
                // ovmoRegionOnShift selects every entry whose cell meets the box spanning both
                // cells; the clicked entry is skipped because Pick below handles it.
                for (int hit : view_.EntriesInRect(a.united(b)))
                    if (hit != index) selection.Mark(*host_.InputEntry(hit), true, true);
            } else {
                const int from = std::min(current, index), to = std::max(current, index);
                // Otherwise the range takes entry indexes strictly between the two ends. For
                // example, current 3 and index 7 add 4 to 6, while neighbours add nothing.
                if (to - from > 1) selection.AddRange(from + 1, to - 1, true);
            }
        }
        // The clicked entry goes through Pick last, so the selection rules apply to it and it
        // becomes the current entry.
        selection.Pick(index, additive, host_.InputSelectionRules(), true);
        view_.viewport()->update();
        host_.InputSelectionChanged();
        return;
    }
    // The region, in content coordinates, from the press to the mouse now. The selection is what
    // the band covers, plus, with Ctrl or Shift, what was selected when the band started.
    const bool keep = Ctrl(modifiers) || Shift(modifiers);
    // The press point is converted with the origin stored at the press and the mouse point with
    // the origin now, so the band still covers the right content after auto-scrolling.
    QRect region = QRect(QPoint(pressPoint_.x() + pressViewX_, pressPoint_.y() + pressViewY_),
                         QPoint(at.x() + view_.ViewX(), at.y() + view_.ViewY()))
                       .normalized();
    // Below the last shown cell there is nothing to select, so the region stops at that cell's
    // bottom; left and top are kept at 0 or more.
    if (!view_.Geometry().Shown().empty()) region.setBottom(std::min(region.bottom(), view_.EntryRect(view_.Geometry().Shown().back()).bottom()));
    region.setLeft(std::max(0, region.left()));
    region.setTop(std::max(0, region.top()));
    const std::vector<const TOVImageInfo*> none;
    // Band replaces the selection with the region's entries, plus bandBase_ only when Ctrl or
    // Shift is in effect.
    selection.Band(view_.EntriesInRect(region), keep ? bandBase_ : none);
    view_.viewport()->update();
}

void TOVMInput::Press(QMouseEvent& event) {
    const QPoint at = event.position().toPoint();
    // resizeColumn_ is set by Move while hovering a header edge. A left press there only records
    // the start x and the column's width, and no selection happens.
    if (resizeColumn_ >= 0 && event.button() == Qt::LeftButton) {
        resizePressX_ = at.x();
        resizeWidth_ = view_.ColumnWidths()[size_t(resizeColumn_)];
        return;
    }
    // The Columns header is no place for selecting: a press or drag there leaves the selection.
    // A click on a caption asks for the entries in that column's order.
    if (view_.LayoutParams().Style == ovmsColumns && at.y() < view_.HeaderHeight()) {
        // Only a left press picks a column; other buttons in the header do nothing.
        const int column = event.button() == Qt::LeftButton ? HeaderColumnAt(at.x()) : -1;
        if (column >= 0 && view_.OnHeaderClick) view_.OnHeaderClick(view_, view_.DefaultText(TOVMTextPos(column)));
        return;
    }
    TOVMSelection& selection = host_.InputSelection();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    host_.InputEditor().Stop();
    // The editor is aimed at the current entry only when exactly one entry is selected and no
    // modifier is held. Release later starts editing only if that same entry is still current.
    host_.InputEditor().Aim(selection.Size() == 1 && !Ctrl(modifiers) && !Shift(modifiers) ? selection.Current() : -1);
    view_.CommitTextEdit();
    view_.setFocus();
    pressPoint_ = lastMouse_ = at;
    pressViewX_ = view_.ViewX(), pressViewY_ = view_.ViewY();
    pressModifiers_ = modifiers;
    // A band dragged with Ctrl (or Shift) adds to what was selected when it started.
    if (Ctrl(modifiers) || Shift(modifiers)) bandBase_ = selection.Selected();
    else bandBase_.clear();
    moved_ = false;
    selectionChangedInPress_ = false;
    pendingClick_ = -1;
    // -2 differs from every value EntryAtPos returns, including -1 for empty space, so the first
    // drag step always reselects.
    lastMoveIndex_ = -2;
    const int index = view_.EntryAtPos(at.x(), at.y());
    pressIndex_ = index;
    bool left = event.button() == Qt::LeftButton;
    // With ovmoSelectOnRightClick, a right press on an unselected entry selects like a left press.
    if (event.button() == Qt::RightButton && (view_.MultiSelectionOptions & ovmoSelectOnRightClick) && index >= 0 &&
        !view_.IsSelected(index))
        left = true;
    // Only a real left press sets pressed_, so a right press never drags, bands or auto-scrolls.
    pressed_ = event.button() == Qt::LeftButton;
    if (!left || !(view_.MouseInteract & mmiSelect)) {
        host_.InputAfterEvent(ovaeMouseDown);
        return;
    }
    // In select-on-mouse-up mode nothing is selected here; Release does it.
    if (!(view_.MultiSelectionOptions & ovmoSelectOnMouseUp) && host_.InputAllowsSelection(index)) {
        // Shift restarts from the anchor entry (AnchorOr(0)) alone, and ClickSelect then extends
        // from it to the pressed entry.
        if (Shift(modifiers) && view_.EnableMultiSelect && index >= 0) {
            const int from = selection.AnchorOr(0);
            selection.UnmarkAll(true);
            selection.Pick(from, false, host_.InputSelectionRules(), true);
            ClickSelect(at, modifiers, false);
            selectionChangedInPress_ = true;
        } else if (index >= 0 && view_.IsSelected(index)) {
            selection.SetAnchor(index);
            // With Ctrl (or the forced Ctrl option) and ovmoOptimizeForDragging, a selected entry
            // is dropped at the press. This happens only when more than one is selected and the
            // index is above 0.
            if ((Ctrl(modifiers) || (view_.MultiSelectionOptions & ovmoForceCTRLKey)) &&
                (view_.MultiSelectionOptions & ovmoOptimizeForDragging) && selection.Size() > 1 && index > 0) {
                selection.Drop(index);
                selectionChangedInPress_ = true;
                host_.InputSelectionChanged();
            } else if (!Ctrl(modifiers) && !Shift(modifiers)) {
                // An unmodified press on a selected entry is settled at release, unless a drag or
                // another change happens first.
                pendingClick_ = index;
            }
        } else if (index >= 0) {
            // An unselected entry is selected at once and becomes the anchor.
            selection.SetAnchor(index);
            ClickSelect(at, modifiers, false);
            selectionChangedInPress_ = true;
        }
    }
    host_.InputAfterEvent(ovaeMouseDown);
}

void TOVMInput::Move(QMouseEvent& event) {
    const QPoint at = event.position().toPoint();
    lastMouse_ = at;
    // resizePressX_ is 0 or more only between a press on a column edge and its release.
    if (resizePressX_ >= 0 && resizeColumn_ >= 0) {
        // Resizing a column: those before it keep their widths, those after become automatic.
        const std::array<int, 3> widths = view_.ColumnWidths();
        std::array<int, 3> columnWidths = view_.ColumnWidthSettings();
        int before = 0;
        for (int k = 0; k < resizeColumn_; ++k) {
            columnWidths[size_t(k)] = widths[size_t(k)];
            before += widths[size_t(k)];
        }
        // For example, with a viewport of 800, BaseWidth 100, Spacing 8 and 200 px of earlier
        // columns, the available width is 484. A column 150 wide pressed at x = 300 and dragged to
        // 360 becomes 210.
        for (int k = resizeColumn_ + 1; k < 3; ++k) columnWidths[size_t(k)] = -1;
        const int available = view_.viewport()->width() - view_.Metrics().BaseWidth - 2 * view_.Metrics().Spacing - before;
        columnWidths[size_t(resizeColumn_)] = std::max(0, std::min(at.x() + resizeWidth_ - resizePressX_, available));
        host_.InputSetColumnWidths(columnWidths);
        return;
    }
    if (!pressed_) {
        if (view_.LayoutParams().Style == ovmsColumns) {
            // A resize edge counts only inside the header; the cursor shows whether a press would
            // resize.
            resizeColumn_ = ResizeColumnAt(at.x());
            if (at.y() >= view_.HeaderHeight()) resizeColumn_ = -1;
            view_.viewport()->setCursor(resizeColumn_ >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
        }
        UpdateHover(at);
        host_.InputHover(at);
        return;
    }
    // Until the mouse passes the platform's drag distance from the press, a move is not a drag.
    // Once it passes, moved_ stays set for the rest of the press.
    if ((at - pressPoint_).manhattanLength() < QApplication::startDragDistance() && !moved_) return;
    moved_ = true;
    const uint8_t interact = view_.MouseInteract;
    const TOVMultiSelectionOptions options = view_.MultiSelectionOptions;
    // In scroll-only mode the content follows the mouse from where it was at the press.
    if ((interact & mmiScroll) && !(interact & mmiSelect)) {
        view_.SetViewXY(pressViewX_ - (at.x() - pressPoint_.x()), pressViewY_ - (at.y() - pressPoint_.y()));
        return;
    }
    if ((interact & mmiSelect) && view_.EnableMultiSelect && !(options & ovmoPreventRectSelection)) {
        const int index = view_.EntryAtPos(at.x(), at.y());
        const bool region = (options & ovmoRegion) != 0;
        // Reselection runs only when the entry under the mouse changes, except in region mode,
        // where the band's shape changes on every move.
        if (index != lastMoveIndex_ || region) {
            lastMoveIndex_ = index;
            if (host_.InputAllowsSelection(index)) {
                Qt::KeyboardModifiers modifiers = pressModifiers_;
                // Shift from the press is dropped unless Ctrl or ovmoForceCTRLKey is in effect. A
                // band started with Shift alone therefore keeps nothing of bandBase_.
                if (!Ctrl(modifiers) && !(options & ovmoForceCTRLKey)) modifiers &= ~Qt::ShiftModifier;
                ClickSelect(at, modifiers, true);
                selectionChangedInPress_ = true;
                host_.InputSelectionChanged();
            }
        }
        if (region && !(options & ovmoHideSelectionRect)) {
            // The start is fixed once per drag, in content coordinates, from the press point and
            // origin.
            if (!rubberBand_) rubberStart_ = QPoint(pressPoint_.x() + pressViewX_, pressPoint_.y() + pressViewY_);
            rubberBand_ = true;
            view_.viewport()->update();
        }
        // The timer is not started when drag scrolling is enabled; the drag itself scrolls there.
        if (!(interact & mmiScroll) && !autoScrollTimer_.isActive()) autoScrollTimer_.start();
    }
}

// While the button is held near an edge, the view scrolls on a timer and the selection follows.
void TOVMInput::AutoScrollStep() {
    if (!pressed_) {
        autoScrollTimer_.stop();
        return;
    }
    const QPoint at = lastMouse_;
    // Moves within 10 px (Manhattan) of the press do not scroll.
    if ((at - pressPoint_).manhattanLength() <= 10) return;
    const int h = view_.viewport()->height(), w = view_.viewport()->width();
    const int viewX = view_.ViewX(), viewY = view_.ViewY();
    int dx = 0, dy = 0;
    // The edge zones are 20 px wide, and each step is at least 10 px. For example, y = 5 gives
    // -10, and y = -60 (outside the viewport) gives -20.
    if (at.y() < 20 && viewY > 0) dy = -std::max(10, std::abs(std::min(at.y(), 0)) / 3);
    // Past the bottom or right edge the speed grows by half the overshoot, so y = h + 40 gives 20.
    // No step is taken once the view is at its limit.
    if (at.y() > h - 20 && viewY < view_.MaxViewY()) dy = std::max(10, (at.y() - h) / 2);
    if (at.x() < 20 && viewX > 0) dx = -std::max(10, std::abs(std::min(at.x(), 0)) / 3);
    if (at.x() > w - 20 && viewX < view_.MaxViewX()) dx = std::max(10, (at.x() - w) / 2);
    if (dx == 0 && dy == 0) return;
    view_.SetViewXY(viewX + dx, viewY + dy);
    host_.InputAfterEvent(ovaeScroll);
    // After a scroll only a region band is redone; the plain click path waits for the next Move.
    if ((view_.MultiSelectionOptions & ovmoRegion) && view_.EnableMultiSelect) {
        Qt::KeyboardModifiers modifiers = pressModifiers_;
        // Here Shift is dropped unless Ctrl is held; ovmoForceCTRLKey is not consulted.
        if (!Ctrl(modifiers)) modifiers &= ~Qt::ShiftModifier;
        ClickSelect(at, modifiers, true);
        selectionChangedInPress_ = true;
        host_.InputSelectionChanged();
    }
}

void TOVMInput::Release(QMouseEvent& event) {
    const QPoint at = event.position().toPoint();
    // Ending a column resize returns early, so no mouse-up event is reported to the host.
    if (resizePressX_ >= 0) {
        resizePressX_ = -1;
        return;
    }
    const bool wasPressed = pressed_;
    pressed_ = false;
    autoScrollTimer_.stop();
    if (rubberBand_) {
        rubberBand_ = false;
        view_.viewport()->update();
    }
    if (wasPressed && (view_.MouseInteract & mmiSelect)) {
        TOVMSelection& selection = host_.InputSelection();
        if (view_.MultiSelectionOptions & ovmoSelectOnMouseUp) {
            // In select-on-mouse-up mode, a drag selects the region and a click selects the entry.
            ClickSelect(at, event.modifiers(), moved_);
        } else if (!selectionChangedInPress_ && pendingClick_ >= 0 && !moved_) {
            // A press on a selected entry that was neither a drag nor a toggle: it alone stays.
            selection.Pick(pendingClick_, false, host_.InputSelectionRules(), true);
            selection.SetAnchor(pendingClick_);
            view_.viewport()->update();
            host_.InputSelectionChanged();
        } else if (!selectionChangedInPress_ && pressIndex_ >= 0) {
            // A press that changed nothing, such as one refused by InputAllowsSelection, is
            // resolved as a click at the release point.
            ClickSelect(at, event.modifiers(), moved_);
        }
        // The edit wait needs the entry the editor was aimed at during the press to still be
        // current, with no drag, no modifier and a writable view.
        if (selection.Current() >= 0 && selection.Current() == host_.InputEditor().Target() && !moved_ &&
            !Ctrl(event.modifiers()) && !Shift(event.modifiers()) && !view_.ReadOnly)
            host_.InputEditor().Wait(at);
    }
    host_.InputAfterEvent(ovaeMouseUp);
}

void TOVMInput::DoubleClick(QMouseEvent& event) {
    host_.InputEditor().Stop();
    // Clearing the aim keeps the double click's release from starting an edit wait.
    host_.InputEditor().Aim(-1);
    pressed_ = false;
    if (event.button() == Qt::LeftButton && view_.OnDblClick) view_.OnDblClick(view_);
}

void TOVMInput::UpdateHover(QPoint at) {
    // Hover is tracked only when a hover background colour is set and the view is in grid mode.
    if (!view_.ThumbnailsBackgroundHover.isValid() || view_.LayoutParams().DisplayMode != mdGrid) return;
    if (!hoverArmed_) {
        // After the mouse enters, hover waits until it has moved more than 10 px (Manhattan) from
        // enterPoint_.
        if ((at - enterPoint_).manhattanLength() <= 10) return;
        hoverArmed_ = true;
    }
    const int index = view_.EntryAtPos(at.x(), at.y());
    if (index == hoverIndex_) return;
    // Both the old and the new hovered entries are reported, so each one can be redrawn.
    if (const TOVImageInfo* old = host_.InputEntry(hoverIndex_)) host_.InputEntryChanged(*old);
    hoverIndex_ = index;
    if (const TOVImageInfo* now = host_.InputEntry(index)) host_.InputEntryChanged(*now);
}

void TOVMInput::Leave() {
    if (const TOVImageInfo* old = host_.InputEntry(hoverIndex_)) host_.InputEntryChanged(*old);
    hoverIndex_ = -1;
    hoverArmed_ = false;
    // Placed far off, so the first move after re-entering arms hover at once.
    enterPoint_ = QPoint(-1000, -1000);
}

int TOVMInput::HeaderColumnAt(int x) const {
    const std::array<int, 3> widths = view_.ColumnWidths();
    const TOVMLayoutMetrics& metrics = view_.Metrics();
    // Columns run left to right from after the base area, shifted by the scroll. For example, with
    // MarginX 4, BaseWidth 100, ViewX 0 and widths {120, 0, 80}, column 0 covers 104 to 223 and
    // column 2 covers 224 to 303.
    int left = metrics.MarginX + metrics.BaseWidth - view_.ViewX();
    for (int k = 0; k < 3; ++k) {
        if (widths[size_t(k)] <= 0) continue;
        if (x >= left && x < left + widths[size_t(k)]) return k;
        left += widths[size_t(k)];
    }
    return -1;
}

int TOVMInput::ResizeColumnAt(int x) const {
    const std::array<int, 3> widths = view_.ColumnWidths();
    const TOVMLayoutMetrics& metrics = view_.Metrics();
    int edge = metrics.MarginX + metrics.BaseWidth - view_.ViewX();
    for (int k = 0; k < 3; ++k) {
        if (widths[size_t(k)] <= 0) continue;
        edge += widths[size_t(k)];
        // An edge matches within 4 px of a column's right border and only while that border is
        // right of the client's left side.
        if (edge > 0 && std::abs(x - edge) < 5 &&
            (x < metrics.CellWidth || view_.LayoutParams().TextAreaOverride >= 0 || widths[2] == 0))
            return k;
    }
    return -1;
}

// --- keyboard ---

void TOVMInput::MoveSelection(int target, Qt::KeyboardModifiers modifiers, int key) {
    if (target < 0 || !host_.InputAllowsSelection(target)) return;
    TOVMSelection& selection = host_.InputSelection();
    // Shift extends from the anchor; otherwise the target is picked, added to the selection with
    // Ctrl, and becomes the new anchor.
    if (view_.EnableMultiSelect && Shift(modifiers)) {
        selection.RangeTo(target);
    } else {
        selection.Pick(target, view_.EnableMultiSelect && Ctrl(modifiers), host_.InputSelectionRules(), true);
        selection.SetAnchor(target);
    }
    if (key == Qt::Key_Home) {
        view_.SetViewXY(0, 0);
    } else {
        const QRect cell = view_.EntryRect(target);
        const QSize client = view_.viewport()->size();
        const int viewX = view_.ViewX(), viewY = view_.ViewY();
        const TOVMLayoutMetrics& metrics = view_.Metrics();
        // The cell is compared with the visible area in content coordinates.
        const bool fully = cell.left() >= viewX && cell.top() >= viewY && cell.right() < viewX + client.width() &&
                           cell.bottom() < viewY + client.height();
        if (!fully && !cell.isEmpty()) {
            // Backward keys bring the cell's top-left corner in, with a margin. Other keys bring
            // its bottom-right corner in, so the view moves as little as it can in the direction
            // travelled.
            if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_PageUp)
                view_.SetViewXY(cell.left() - metrics.MarginX, cell.top() - metrics.MarginY);
            else
                view_.SetViewXY(cell.right() + 1 + metrics.MarginX - client.width(),
                                cell.bottom() + 1 + metrics.MarginY - client.height());
        }
    }
    view_.viewport()->update();
    host_.InputSelectionChanged();
}

bool TOVMInput::Key(QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int current = host_.InputSelection().Current();
    if (key == Qt::Key_F2 && !view_.ReadOnly) {
        // The first editable text position, tried in this order, gets the edit. F2 is consumed
        // even when none of them is editable.
        for (TOVMTextPos p : {ovmtpBottom, ovmtpInfo, ovmtpTop})
            if (host_.InputCanEditText(current, p)) {
                view_.EditEntryText(current, p);
                break;
            }
        return true;
    }
    const bool navigation = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                            key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
                            key == Qt::Key_PageDown;
    if (navigation && (view_.KeyInteract & mkiMoveSelected) && !view_.Geometry().Shown().empty())
        MoveSelectionByKey(key, modifiers);
    else if (navigation && (view_.KeyInteract & mkiScrollView))
        ScrollByKey(key);
    else if (key == Qt::Key_A && Ctrl(modifiers) && (view_.KeyInteract & mkiMoveSelected)) {
        if (host_.InputAllowsSelection(-99)) view_.SelectAll();
    } else if ((view_.KeyInteract & mkiLetterNavigation) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)) &&
               event.text().size() == 1 && event.text()[0].isLetterOrNumber())
        SelectByLetter(event.text()[0].toLower());
    else
        return false;
    return true;
}

// Arrows, Home, End and the page keys move the selection through the cells as laid out.
void TOVMInput::MoveSelectionByKey(int key, Qt::KeyboardModifiers modifiers) {
    const std::vector<int>& shown = view_.Geometry().Shown();
    const TOVMLayoutMetrics& metrics = view_.Metrics();
    const int columns = std::max(1, metrics.Columns);
    const int count = int(shown.size());
    const TOVImageInfo* e = host_.InputEntry(host_.InputSelection().Current());
    int slot = -1;
    // The slot in layout order is recomputed from the entry's stored row and column; a hidden or
    // absent current entry gives -1.
    if (e && !e->Hidden) slot = e->Row * columns + e->Column;
    // With a grid width of 0 the layout is a single row, so Up and Down step by one entry like
    // Left and Right.
    const bool oneRow = view_.LayoutParams().GridWidth == 0;
    // For example, a 600 px viewport with a pitch height of 130 fits 4 rows, so with 5 columns a
    // page moves 20 slots.
    const int rowsOnScreen = std::max(1, view_.viewport()->height() / std::max(1, metrics.PitchHeight));
    int k = key;
    // Right to left, Left and Right swap so that they follow the screen.
    if (view_.LayoutParams().RightToLeft && (k == Qt::Key_Left || k == Qt::Key_Right))
        k = k == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
    int target;
    if (slot < 0) {
        // With no usable current entry, End goes to the last slot and every other key goes to the
        // first.
        target = k == Qt::Key_End ? count - 1 : 0;
    } else {
        switch (k) {
        case Qt::Key_Left: target = slot - 1; break;
        case Qt::Key_Right: target = slot + 1; break;
        case Qt::Key_Up: target = slot - (oneRow ? 1 : columns); break;
        case Qt::Key_Down: target = slot + (oneRow ? 1 : columns); break;
        case Qt::Key_Home: target = 0; break;
        case Qt::Key_End: target = count - 1; break;
        // A page is the rows that fit, and never less than one row.
        case Qt::Key_PageUp: target = slot - columns * rowsOnScreen; break;
        default: target = slot + columns * rowsOnScreen; break;
        }
        // Page keys stop at the ends. Arrows are not clamped, so an arrow past an end does
        // nothing.
        if (k == Qt::Key_PageUp || k == Qt::Key_PageDown) target = std::clamp(target, 0, count - 1);
    }
    if (target >= 0 && target < count && target != slot) MoveSelection(shown[size_t(target)], modifiers, key);
}

void TOVMInput::ScrollByKey(int key) {
    const TOVMLayoutMetrics& metrics = view_.Metrics();
    const int viewX = view_.ViewX(), viewY = view_.ViewY();
    const int step = metrics.PitchHeight, page = view_.viewport()->height();
    switch (key) {
    case Qt::Key_Up: view_.SetViewXY(viewX, viewY - step); break;
    case Qt::Key_Down: view_.SetViewXY(viewX, viewY + step); break;
    case Qt::Key_Left: view_.SetViewXY(viewX - metrics.PitchWidth, viewY); break;
    case Qt::Key_Right: view_.SetViewXY(viewX + metrics.PitchWidth, viewY); break;
    case Qt::Key_PageUp: view_.SetViewXY(viewX, viewY - page); break;
    case Qt::Key_PageDown: view_.SetViewXY(viewX, viewY + page); break;
    case Qt::Key_Home: view_.SetViewXY(0, 0); break;
    // Only navigation keys reach here, so the default case is End, which scrolls to the far
    // corner.
    default: view_.SetViewXY(view_.MaxViewX(), view_.MaxViewY()); break;
    }
}

// The next shown entry after the selected one whose name starts with the letter, round the end.
void TOVMInput::SelectByLetter(QChar letter) {
    const int current = host_.InputSelection().Current();
    const int count = view_.EntryCount();
    for (int step = 1; step <= count; ++step) {
        // Wraps round, starting after the current entry or at entry 0 when there is none. For
        // example, with 10 entries and current 8, the entries tried are 9, 0, 1, … 8.
        const int i = ((current < 0 ? -1 : current) + step) % count;
        const TOVImageInfo& e = *host_.InputEntry(i);
        // Only the last part of the file path is matched, lowercased, against its first character.
        const QString name = QString::fromStdString(LastPathPart(e.FileName));
        if (!e.Hidden && !name.isEmpty() && name[0].toLower() == letter) {
            MoveSelection(i, Qt::NoModifier, Qt::Key_Down);
            return;
        }
    }
    // An empty view or no match only beeps.
    QApplication::beep();
}

// --- wheel ---

void TOVMInput::Wheel(int direction, Qt::KeyboardModifiers modifiers) {
    const TOVMouseWheelParams& p = host_.InputWheelParams(modifiers);
    const int step = p.InvertDirection ? -direction : direction;
    switch (p.Action) {
    case ovmwVScroll: {
        const bool horizontal = view_.LayoutParams().GridWidth == 0;
        const int pitch = horizontal ? view_.Metrics().PitchWidth : view_.Metrics().PitchHeight;
        // A relative amount is Value eighths of a pitch, truncated. For example, a pitch of 130
        // and Value 2 give 32.
        const int amount = p.Variation == ovmwAbsolute ? p.Value : int(double(pitch) / 8.0 * p.Value);
        if (horizontal)
            view_.SetViewXY(view_.ViewX() + step * amount, view_.ViewY());
        else
            view_.SetViewXY(view_.ViewX(), view_.ViewY() + step * amount);
        host_.InputAfterEvent(ovaeScroll);
        break;
    }
    case ovmwZoom: {
        const double zoom = view_.Zoom();
        // A relative zoom step is Value percent of the zoom, rounded and at least 1. For example,
        // zoom 100 with Value 10 steps by 10, and zoom 4 with Value 10 steps by 1.
        double next = p.Variation == ovmwAbsolute ? zoom + step * p.Value
                                                  : zoom + step * std::max(1.0, std::nearbyint(zoom * p.Value / 100.0));
        // The handlers hear the proposed zoom before it is applied; a zoom at or below 0 is not
        // applied.
        if (next > view_.Zoom() && view_.OnZoomIn) view_.OnZoomIn(view_, next);
        if (next < view_.Zoom() && view_.OnZoomOut) view_.OnZoomOut(view_, next);
        if (next > 0) view_.SetZoom(next);
        break;
    }
    case ovmwNavigate: {
        // The neighbour comes from the selection model; the key passed along only decides which
        // way the view scrolls.
        const int target = host_.InputSelection().VisibleNeighbour(host_.InputSelection().Current(), step < 0 ? -1 : 1);
        if (target >= 0) MoveSelection(target, Qt::NoModifier, step < 0 ? Qt::Key_Up : Qt::Key_Down);
        break;
    }
    case ovmwZoomView: {
        int level;
        switch (view_.LayoutParams().Style) {
        case ovmsColumns: level = 0; break;
        case ovmsFilenames: level = 1; break;
        case ovmsFlatAndWide: level = 2; break;
        // Levels 0 to 3 are the four smaller styles. Large flat maps zoom to level, so zoom 150 is
        // level 4 and zoom 200 is level 5.
        case ovmsLargeFlat: level = std::max(0, int((view_.Zoom() - 150) / 50)) + 4; break;
        default: level = 3; break;
        }
        const int next = level - step;  // rolled away from the user: larger
        // Levels run from 0 to 11; rolling past either end does nothing.
        if (next < 0 || next > 11) break;
        static const TOVMStyle styles[] = {ovmsColumns, ovmsFilenames, ovmsFlatAndWide, ovmsFlat};
        if (next <= 3) {
            view_.SetStyle(styles[next]);
        } else {
            // The zoom first: switching into the large style applies its preset (zoom 200).
            view_.SetZoom(next * 50 - 50);
            view_.SetStyle(ovmsLargeFlat);
        }
        break;
    }
    default: break;
    }
}
