// Selection, mouse and keyboard of the thumbnail view: the current entry and the multi-selection,
// clicks with Ctrl and Shift, the pending click, the rubber band (hit test from rows and columns),
// automatic scrolling on a timer, keyboard moves, the wheel, hover, hints, column resizing and
// the in-place text editor.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <unordered_set>

#include "core/global_settings.h"
#include "core/string_utils.h"
#include "mview/ovanta_mview.h"

namespace {

bool Ctrl(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }
bool Shift(Qt::KeyboardModifiers m) { return m & Qt::ShiftModifier; }

}  // namespace

// --- hit tests ---

int TOVCustomMView::EntryAtPos(int x, int y) const {
    if (shown_.empty() || metrics_.PitchHeight <= 0 || metrics_.PitchWidth <= 0) return -1;
    if (params_.Style == ovmsColumns && y < HeaderHeight()) return -1;
    const int cx = x + viewX_, cy = y + viewY_;
    const TOVImageInfo& first = *At(shown_.front());
    const int columns = std::max(1, metrics_.Columns);
    const int rows = int((shown_.size() + size_t(columns) - 1) / size_t(columns));
    const int row = std::clamp(cy >= first.Top ? (cy - first.Top) / metrics_.PitchHeight : -1, -1, rows - 1);
    if (row < 0) return -1;
    const int xBase = params_.RightToLeft ? first.Left - metrics_.PitchWidth * (columns - 1) : first.Left;
    if (cx < xBase) return -1;
    const int visual = std::min((cx - xBase) / metrics_.PitchWidth, columns - 1);
    const int column = params_.RightToLeft ? columns - 1 - visual : visual;
    const size_t slot = size_t(row) * size_t(columns) + size_t(column);
    if (slot >= shown_.size()) return -1;
    const int index = shown_[slot];
    return EntryRect(index).contains(cx, cy) ? index : -1;
}

int TOVCustomMView::EntryAt(int x, int y) const { return EntryAtPos(x, y); }

std::vector<int> TOVCustomMView::EntriesInRect(const QRect& r) const {
    std::vector<int> hits;
    if (shown_.empty() || r.isEmpty() || metrics_.PitchHeight <= 0 || metrics_.PitchWidth <= 0) return hits;
    const TOVImageInfo& first = *At(shown_.front());
    const int columns = std::max(1, metrics_.Columns);
    const int rows = int((shown_.size() + size_t(columns) - 1) / size_t(columns));
    const int xBase = params_.RightToLeft ? first.Left - metrics_.PitchWidth * (columns - 1) : first.Left;
    auto span = [](int low, int high, int base, int pitch, int count, int& from, int& to) {
        from = std::max(0, (low - base) / pitch - 1);
        to = std::min(count - 1, (high - base) / pitch + 1);
    };
    int row0, row1, col0, col1;
    span(r.top(), r.bottom(), first.Top, metrics_.PitchHeight, rows, row0, row1);
    span(r.left(), r.right(), xBase, metrics_.PitchWidth, columns, col0, col1);
    for (int row = row0; row <= row1; ++row)
        for (int visual = col0; visual <= col1; ++visual) {
            const int column = params_.RightToLeft ? columns - 1 - visual : visual;
            const size_t slot = size_t(row) * size_t(columns) + size_t(column);
            if (slot >= shown_.size()) continue;
            if (EntryRect(shown_[slot]).intersects(r)) hits.push_back(shown_[slot]);
        }
    std::sort(hits.begin(), hits.end());
    return hits;
}

QRect TOVCustomMView::RubberBandRect() const {
    const QPoint start = rubberStart_ - QPoint(viewX_, viewY_);
    return QRect(start, lastMouse_).normalized();
}

// --- the selection model ---

bool TOVCustomMView::Additive(Qt::KeyboardModifiers m) const {
    return Ctrl(m) || Shift(m) || (MultiSelectionOptions & ovmoForceCTRLKey);
}

bool TOVCustomMView::AllowSelection(int index) {
    bool allow = true;
    if (OnSelectionChanging) OnSelectionChanging(*this, index, allow);
    return allow;
}

void TOVCustomMView::SetEntrySelected(TOVImageInfo& e, bool selected, bool userDriven) {
    if (e.Selected == selected) return;
    e.Selected = selected;
    if (selected)
        selected_.insert(&e);
    else
        selected_.erase(&e);
    selectedIndexesValid_ = false;
    InvalidateEntry(e);
    if (!selected && userDriven && OnImageDeselect) OnImageDeselect(*this, IndexOf(e));
}

void TOVCustomMView::DeselectAll() {
    for (TOVImageInfo* e : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end())) SetEntrySelected(*e, false, false);
    selected_.clear();
    selectedIndex_ = -1;
    selectedIndexesValid_ = false;
}

void TOVCustomMView::SelectCore(int index, bool additive, bool userDriven) {
    TOVImageInfo* e = At(index);
    if (!e || e->Hidden) return;
    if (!EnableMultiSelect || !additive) {
        for (TOVImageInfo* other : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end()))
            if (other != e) SetEntrySelected(*other, false, userDriven && EnableMultiSelect);
        SetEntrySelected(*e, true, userDriven);
        selectedIndex_ = index;
    } else if (e->Selected) {
        if ((MultiSelectionOptions & ovmoLeaveOneSelected) && selected_.size() == 1) return;
        SetEntrySelected(*e, false, userDriven);
        selectedIndex_ = -1;
        if (userDriven && OnImageSelect) OnImageSelect(*this, -1);
        return;
    } else {
        SetEntrySelected(*e, true, userDriven);
        selectedIndex_ = index;
    }
    if (userDriven && OnImageSelect) OnImageSelect(*this, index);
}

void TOVCustomMView::SelectRange(int from, int to, bool userDriven) {
    if (from > to) std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, EntryCount() - 1);
    for (int i = from; i <= to; ++i) {
        TOVImageInfo& e = *At(i);
        if (!e.Hidden && !e.Selected) {
            SetEntrySelected(e, true, userDriven);
            if (userDriven && OnImageSelect) OnImageSelect(*this, i);
        }
    }
}

void TOVCustomMView::SetSelectedIndex(int index) {
    if (index < -1 || index >= EntryCount()) index = -1;
    if (index == selectedIndex_ && (index < 0 || At(index)->Selected) && selected_.size() <= 1) return;
    if (index < 0)
        DeselectAll();
    else
        SelectCore(index, false, false);
    anchor_ = index;
    if (index >= 0 && KeepSelectionVisible) ScrollToEntry(index);
    SelectionChanged();
}

void TOVCustomMView::SelectAll() {
    if (!EnableMultiSelect) return;
    int last = -1;
    for (int i = 0; i < EntryCount(); ++i) {
        TOVImageInfo& e = *At(i);
        if (e.Hidden) continue;
        if (!e.Selected) SetEntrySelected(e, true, false);
        last = i;
    }
    selectedIndex_ = last;
    viewport()->update();
    SelectionChanged();
}

bool TOVCustomMView::IsSelected(int index) const {
    const TOVImageInfo* e = At(index);
    return e && e->Selected;
}

int TOVCustomMView::MultiSelectedCount() const {
    if (!EnableMultiSelect) return selectedIndex_ >= 0 ? 1 : 0;
    return int(selected_.size());
}

int TOVCustomMView::MultiSelectedIndex(int i) const {
    if (!EnableMultiSelect) return i == 0 ? selectedIndex_ : -1;
    if (!selectedIndexesValid_) {
        // One pass over the entries in order: ascending without a sort.
        selectedIndexes_.clear();
        selectedIndexes_.reserve(selected_.size());
        const auto& records = list_->Records();
        for (size_t k = 0; k < records.size() && selectedIndexes_.size() < selected_.size(); ++k)
            if (records[k]->Selected) selectedIndexes_.push_back(int(k));
        selectedIndexesValid_ = true;
    }
    return i >= 0 && size_t(i) < selectedIndexes_.size() ? selectedIndexes_[size_t(i)] : -1;
}

// --- mouse ---

void TOVCustomMView::ClickSelect(QPoint at, Qt::KeyboardModifiers modifiers, bool regionMode) {
    const bool additive = Additive(modifiers);
    if (!(MultiSelectionOptions & ovmoRegion) || !regionMode) {
        const int index = EntryAtPos(at.x(), at.y());
        if (index < 0) return;
        if (EnableMultiSelect && Shift(modifiers) && selectedIndex_ >= 0 && (index != selectedIndex_ || additive)) {
            if (MultiSelectionOptions & ovmoRegionOnShift) {
                const QRect a = EntryRect(selectedIndex_), b = EntryRect(index);
                for (int hit : EntriesInRect(a.united(b)))
                    if (hit != index && !At(hit)->Selected) SetEntrySelected(*At(hit), true, true);
            } else {
                const int from = std::min(selectedIndex_, index), to = std::max(selectedIndex_, index);
                if (to - from > 1) SelectRange(from + 1, to - 1, true);
            }
        }
        SelectCore(index, additive, true);
        viewport()->update();
        SelectionChanged();
        return;
    }
    // The region, in content coordinates, from the press to the mouse now. The selection is what
    // the band covers, plus, with Ctrl or Shift, what was selected when the band started.
    const bool keep = Ctrl(modifiers) || Shift(modifiers);
    QRect region = QRect(QPoint(pressPoint_.x() + pressViewX_, pressPoint_.y() + pressViewY_),
                         QPoint(at.x() + viewX_, at.y() + viewY_))
                       .normalized();
    if (!shown_.empty()) region.setBottom(std::min(region.bottom(), EntryRect(shown_.back()).bottom()));
    region.setLeft(std::max(0, region.left()));
    region.setTop(std::max(0, region.top()));
    const std::vector<int> covered = EntriesInRect(region);
    std::unordered_set<const TOVImageInfo*> wanted;
    if (keep) wanted.insert(bandBase_.begin(), bandBase_.end());
    for (int index : covered) wanted.insert(At(index));
    for (TOVImageInfo* e : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end()))
        if (!wanted.count(e)) SetEntrySelected(*e, false, true);
    if (selectedIndex_ >= 0 && !(At(selectedIndex_) && At(selectedIndex_)->Selected)) selectedIndex_ = -1;
    for (int index : covered) {
        TOVImageInfo& e = *At(index);
        if (!e.Selected) {
            SetEntrySelected(e, true, true);
            if (OnImageSelect) OnImageSelect(*this, index);
        }
        selectedIndex_ = index;
    }
    viewport()->update();
}

void TOVCustomMView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (resizeColumn_ >= 0 && event->button() == Qt::LeftButton) {
        resizePressX_ = at.x();
        resizeWidth_ = ColumnWidths()[size_t(resizeColumn_)];
        return;
    }
    // The Columns header is no place for selecting: a press or drag there leaves the selection.
    if (params_.Style == ovmsColumns && at.y() < HeaderHeight()) return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    editTimer_.stop();
    editTarget_ = (selected_.size() == 1 && !Ctrl(modifiers) && !Shift(modifiers)) ? selectedIndex_ : -1;
    CommitTextEdit();
    setFocus();
    pressPoint_ = lastMouse_ = at;
    pressViewX_ = viewX_, pressViewY_ = viewY_;
    pressModifiers_ = modifiers;
    // A band dragged with Ctrl (or Shift) adds to what was selected when it started.
    if (Ctrl(modifiers) || Shift(modifiers)) bandBase_.assign(selected_.begin(), selected_.end());
    else bandBase_.clear();
    moved_ = false;
    selectionChangedInPress_ = false;
    pendingClick_ = -1;
    lastMoveIndex_ = -2;
    const int index = EntryAtPos(at.x(), at.y());
    pressIndex_ = index;
    bool left = event->button() == Qt::LeftButton;
    if (event->button() == Qt::RightButton && (MultiSelectionOptions & ovmoSelectOnRightClick) && index >= 0 &&
        !IsSelected(index))
        left = true;
    pressed_ = event->button() == Qt::LeftButton;
    if (!left || !(MouseInteract & mmiSelect)) {
        AfterEvent(ovaeMouseDown);
        return;
    }
    if (!(MultiSelectionOptions & ovmoSelectOnMouseUp) && AllowSelection(index)) {
        if (Shift(modifiers) && EnableMultiSelect && index >= 0) {
            const int from = anchor_ >= 0 && anchor_ < EntryCount() ? anchor_ : 0;
            for (TOVImageInfo* e : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end())) SetEntrySelected(*e, false, true);
            SelectCore(from, false, true);
            ClickSelect(at, modifiers, false);
            selectionChangedInPress_ = true;
        } else if (index >= 0 && IsSelected(index)) {
            anchor_ = index;
            if ((Ctrl(modifiers) || (MultiSelectionOptions & ovmoForceCTRLKey)) &&
                (MultiSelectionOptions & ovmoOptimizeForDragging) && selected_.size() > 1 && index > 0) {
                SetEntrySelected(*At(index), false, true);
                if (selectedIndex_ == index) selectedIndex_ = -1;
                selectionChangedInPress_ = true;
                SelectionChanged();
            } else if (!Ctrl(modifiers) && !Shift(modifiers)) {
                pendingClick_ = index;
            }
        } else if (index >= 0) {
            anchor_ = index;
            ClickSelect(at, modifiers, false);
            selectionChangedInPress_ = true;
        }
    }
    AfterEvent(ovaeMouseDown);
}

void TOVCustomMView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    lastMouse_ = at;
    if (resizePressX_ >= 0 && resizeColumn_ >= 0) {
        // Resizing a column: those before it keep their widths, those after become automatic.
        const std::array<int, 3> widths = ColumnWidths();
        int before = 0;
        for (int k = 0; k < resizeColumn_; ++k) {
            columnWidths_[size_t(k)] = widths[size_t(k)];
            before += widths[size_t(k)];
        }
        for (int k = resizeColumn_ + 1; k < 3; ++k) columnWidths_[size_t(k)] = -1;
        const int available = viewport()->width() - metrics_.BaseWidth - 2 * metrics_.Spacing - before;
        columnWidths_[size_t(resizeColumn_)] = std::max(0, std::min(at.x() + resizeWidth_ - resizePressX_, available));
        Update();
        return;
    }
    if (!pressed_) {
        if (params_.Style == ovmsColumns) {
            resizeColumn_ = ResizeColumnAt(at.x());
            if (at.y() >= HeaderHeight()) resizeColumn_ = -1;
            viewport()->setCursor(resizeColumn_ >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
        }
        UpdateHover(at);
        UpdateHint(at);
        return;
    }
    if ((at - pressPoint_).manhattanLength() < QApplication::startDragDistance() && !moved_) return;
    moved_ = true;
    if ((MouseInteract & mmiScroll) && !(MouseInteract & mmiSelect)) {
        SetViewXY(pressViewX_ - (at.x() - pressPoint_.x()), pressViewY_ - (at.y() - pressPoint_.y()));
        return;
    }
    if ((MouseInteract & mmiSelect) && EnableMultiSelect && !(MultiSelectionOptions & ovmoPreventRectSelection)) {
        const int index = EntryAtPos(at.x(), at.y());
        const bool region = (MultiSelectionOptions & ovmoRegion) != 0;
        if (index != lastMoveIndex_ || region) {
            lastMoveIndex_ = index;
            if (AllowSelection(index)) {
                Qt::KeyboardModifiers modifiers = pressModifiers_;
                if (!Ctrl(modifiers) && !(MultiSelectionOptions & ovmoForceCTRLKey)) modifiers &= ~Qt::ShiftModifier;
                ClickSelect(at, modifiers, true);
                selectionChangedInPress_ = true;
                SelectionChanged();
            }
        }
        if (region && !(MultiSelectionOptions & ovmoHideSelectionRect)) {
            if (!rubberBand_) rubberStart_ = QPoint(pressPoint_.x() + pressViewX_, pressPoint_.y() + pressViewY_);
            rubberBand_ = true;
            viewport()->update();
        }
        if (!(MouseInteract & mmiScroll) && !autoScrollTimer_.isActive()) autoScrollTimer_.start();
    }
}

// While the button is held near an edge, the view scrolls on a timer and the selection follows.
void TOVCustomMView::AutoScrollStep() {
    if (!pressed_) {
        autoScrollTimer_.stop();
        return;
    }
    const QPoint at = lastMouse_;
    if ((at - pressPoint_).manhattanLength() <= 10) return;
    const int h = viewport()->height(), w = viewport()->width();
    int dx = 0, dy = 0;
    if (at.y() < 20 && viewY_ > 0) dy = -std::max(10, std::abs(std::min(at.y(), 0)) / 3);
    if (at.y() > h - 20 && viewY_ < MaxViewY()) dy = std::max(10, (at.y() - h) / 2);
    if (at.x() < 20 && viewX_ > 0) dx = -std::max(10, std::abs(std::min(at.x(), 0)) / 3);
    if (at.x() > w - 20 && viewX_ < MaxViewX()) dx = std::max(10, (at.x() - w) / 2);
    if (dx == 0 && dy == 0) return;
    SetViewXY(viewX_ + dx, viewY_ + dy);
    AfterEvent(ovaeScroll);
    if ((MultiSelectionOptions & ovmoRegion) && EnableMultiSelect) {
        Qt::KeyboardModifiers modifiers = pressModifiers_;
        if (!Ctrl(modifiers)) modifiers &= ~Qt::ShiftModifier;
        ClickSelect(at, modifiers, true);
        selectionChangedInPress_ = true;
        SelectionChanged();
    }
}

void TOVCustomMView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (resizePressX_ >= 0) {
        resizePressX_ = -1;
        return;
    }
    const bool wasPressed = pressed_;
    pressed_ = false;
    autoScrollTimer_.stop();
    if (rubberBand_) {
        rubberBand_ = false;
        viewport()->update();
    }
    if (wasPressed && (MouseInteract & mmiSelect)) {
        if (MultiSelectionOptions & ovmoSelectOnMouseUp) {
            ClickSelect(at, event->modifiers(), moved_);
        } else if (!selectionChangedInPress_ && pendingClick_ >= 0 && !moved_) {
            // A press on a selected entry that was neither a drag nor a toggle: it alone stays.
            SelectCore(pendingClick_, false, true);
            anchor_ = pendingClick_;
            viewport()->update();
            SelectionChanged();
        } else if (!selectionChangedInPress_ && pressIndex_ >= 0) {
            ClickSelect(at, event->modifiers(), moved_);
        }
        if (selectedIndex_ >= 0 && selectedIndex_ == editTarget_ && !moved_ && !Ctrl(event->modifiers()) &&
            !Shift(event->modifiers()) && !ReadOnly) {
            editPoint_ = at;
            editTimer_.start();  // the click delay: a double-click stops it
        }
    }
    AfterEvent(ovaeMouseUp);
}

void TOVCustomMView::mouseDoubleClickEvent(QMouseEvent* event) {
    editTimer_.stop();
    editTarget_ = -1;
    pressed_ = false;
    if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(*this);
}

void TOVCustomMView::UpdateHover(QPoint at) {
    if (!ThumbnailsBackgroundHover.isValid() || params_.DisplayMode != mdGrid) return;
    if (!hoverArmed_) {
        if ((at - enterPoint_).manhattanLength() <= 10) return;
        hoverArmed_ = true;
    }
    const int index = EntryAtPos(at.x(), at.y());
    if (index == hoverIndex_) return;
    if (const TOVImageInfo* old = At(hoverIndex_)) InvalidateEntry(*old);
    hoverIndex_ = index;
    if (const TOVImageInfo* now = At(index)) InvalidateEntry(*now);
}

void TOVCustomMView::leaveEvent(QEvent* event) {
    TOVView::leaveEvent(event);
    if (const TOVImageInfo* old = At(hoverIndex_)) InvalidateEntry(*old);
    hoverIndex_ = -1;
    hoverArmed_ = false;
    enterPoint_ = QPoint(-1000, -1000);
}

void TOVCustomMView::focusInEvent(QFocusEvent* event) {
    TOVView::focusInEvent(event);
    viewport()->update();
}

void TOVCustomMView::focusOutEvent(QFocusEvent* event) {
    TOVView::focusOutEvent(event);
    viewport()->update();
}

int TOVCustomMView::ResizeColumnAt(int x) const {
    const std::array<int, 3> widths = ColumnWidths();
    int edge = metrics_.MarginX + metrics_.BaseWidth - viewX_;
    for (int k = 0; k < 3; ++k) {
        if (widths[size_t(k)] <= 0) continue;
        edge += widths[size_t(k)];
        if (edge > 0 && std::abs(x - edge) < 5 &&
            (x < metrics_.CellWidth || params_.TextAreaOverride >= 0 || widths[2] == 0))
            return k;
    }
    return -1;
}

// --- hints ---

void TOVCustomMView::SetShowThumbnailHint(bool value) {
    showThumbnailHint_ = value;
    if (!value) {
        currentHint_.clear();
        QToolTip::hideText();
    }
}

std::string TOVCustomMView::ThumbnailHint(int index) {
    TOVImageInfo* e = At(index);
    if (!e) return {};
    std::vector<std::string> lines;
    auto line = [&](const char* caption, const std::string& value) {
        if (!value.empty()) lines.push_back(std::string(caption) + ": " + value);
    };
    if (!e->FileName.empty()) {
        if (e->Kind == kEntryFolder || e->Kind == kEntryStockFolder) {
            line("Folder", e->FileName);
        } else {
            line("File", DisplayFileName(e->FileName));
            line("Folder", KindText(index, ovdtFilePath));
            line("Dimensions", KindText(index, ovdtImageDimensions));
            line("Type", KindText(index, ovdtFileType));
            line("Size", KindText(index, ovdtFileSize));
        }
        line("Date Created", KindText(index, ovdtFileCreateDate));
        line("Date Modified", KindText(index, ovdtFileEditDate));
    } else {
        for (TOVMTextPos p : {ovmtpTop, ovmtpInfo, ovmtpBottom}) {
            const std::string text = EntryText(index, p);
            if (!text.empty()) lines.push_back(text);
        }
    }
    std::string hint;
    for (const std::string& text : lines) hint += (hint.empty() ? "" : "\n") + text;
    return hint;
}

void TOVCustomMView::UpdateHint(QPoint at) {
    if (!showThumbnailHint_ || params_.DisplayMode != mdGrid) return;
    const int index = EntryAtPos(at.x(), at.y());
    std::string hint = index >= 0 ? ThumbnailHint(index) : std::string();
    if (OnGetHint) OnGetHint(*this, index >= 0 ? ovhsThumbnail : ovhsControl, index, -1, hint);
    if (hint == currentHint_) return;
    currentHint_ = hint;
    if (hint.empty()) {
        QToolTip::hideText();
        return;
    }
    QRect cell = EntryRect(index).translated(-viewX_, -viewY_);
    QToolTip::showText(viewport()->mapToGlobal(at), QString::fromStdString(hint), viewport(), cell, 10000);
}

// --- keyboard ---

int TOVCustomMView::VisibleNeighbour(int from, int step) const {
    for (int i = from + step; i >= 0 && i < EntryCount(); i += step)
        if (!At(i)->Hidden) return i;
    return -1;
}

void TOVCustomMView::MoveSelection(int target, Qt::KeyboardModifiers modifiers, int key) {
    if (target < 0 || !AllowSelection(target)) return;
    if (EnableMultiSelect && Shift(modifiers)) {
        const int from = anchor_ >= 0 && anchor_ < EntryCount() ? anchor_ : std::max(0, selectedIndex_);
        for (TOVImageInfo* e : std::vector<TOVImageInfo*>(selected_.begin(), selected_.end())) SetEntrySelected(*e, false, true);
        SelectRange(from, target, true);
        selectedIndex_ = target;
        anchor_ = from;
    } else {
        SelectCore(target, EnableMultiSelect && Ctrl(modifiers), true);
        anchor_ = target;
    }
    if (key == Qt::Key_Home) {
        SetViewXY(0, 0);
    } else {
        const QRect cell = EntryRect(target);
        const QSize client = viewport()->size();
        const bool fully = cell.left() >= viewX_ && cell.top() >= viewY_ && cell.right() < viewX_ + client.width() &&
                           cell.bottom() < viewY_ + client.height();
        if (!fully && !cell.isEmpty()) {
            if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_PageUp)
                SetViewXY(cell.left() - metrics_.MarginX, cell.top() - metrics_.MarginY);
            else
                SetViewXY(cell.right() + 1 + metrics_.MarginX - client.width(), cell.bottom() + 1 + metrics_.MarginY - client.height());
        }
    }
    viewport()->update();
    SelectionChanged();
}

void TOVCustomMView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_F2 && !ReadOnly) {
        for (TOVMTextPos p : {ovmtpBottom, ovmtpInfo, ovmtpTop}) {
            const auto rects = textRects_.find(EntryId(selectedIndex_));
            if (rects != textRects_.end() && !rects->second.Rects[p].isEmpty() &&
                (defaultText_[p] == ovdtFilename || defaultText_[p] == ovdtFilenameNoExt || defaultText_[p] == ovdtCustom)) {
                EditEntryText(selectedIndex_, p);
                break;
            }
        }
        AfterEvent(ovaeKeyDown);
        return;
    }
    const bool navigation = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                            key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
                            key == Qt::Key_PageDown;
    if (navigation && (KeyInteract & mkiMoveSelected) && !shown_.empty()) {
        const int columns = std::max(1, metrics_.Columns);
        const int count = int(shown_.size());
        const TOVImageInfo* current = At(selectedIndex_);
        int slot = -1;
        if (current && !current->Hidden) slot = current->Row * columns + current->Column;
        const bool oneRow = params_.GridWidth == 0;
        const int rowsOnScreen = std::max(1, viewport()->height() / std::max(1, metrics_.PitchHeight));
        int k = key;
        if (params_.RightToLeft && (k == Qt::Key_Left || k == Qt::Key_Right)) k = k == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
        int target;
        if (slot < 0) {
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
            if (k == Qt::Key_PageUp || k == Qt::Key_PageDown) target = std::clamp(target, 0, count - 1);
        }
        if (target >= 0 && target < count && target != slot) MoveSelection(shown_[size_t(target)], modifiers, key);
    } else if (navigation && (KeyInteract & mkiScrollView)) {
        const int step = metrics_.PitchHeight, page = viewport()->height();
        switch (key) {
        case Qt::Key_Up: SetViewXY(viewX_, viewY_ - step); break;
        case Qt::Key_Down: SetViewXY(viewX_, viewY_ + step); break;
        case Qt::Key_Left: SetViewXY(viewX_ - metrics_.PitchWidth, viewY_); break;
        case Qt::Key_Right: SetViewXY(viewX_ + metrics_.PitchWidth, viewY_); break;
        case Qt::Key_PageUp: SetViewXY(viewX_, viewY_ - page); break;
        case Qt::Key_PageDown: SetViewXY(viewX_, viewY_ + page); break;
        case Qt::Key_Home: SetViewXY(0, 0); break;
        default: SetViewXY(MaxViewX(), MaxViewY()); break;
        }
    } else if (key == Qt::Key_A && Ctrl(modifiers) && (KeyInteract & mkiMoveSelected)) {
        if (AllowSelection(-99)) SelectAll();
    } else if ((KeyInteract & mkiLetterNavigation) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)) &&
               event->text().size() == 1 && event->text()[0].isLetterOrNumber()) {
        const QChar letter = event->text()[0].toLower();
        const int count = EntryCount();
        bool found = false;
        for (int step = 1; step <= count && !found; ++step) {
            const int i = ((selectedIndex_ < 0 ? -1 : selectedIndex_) + step) % count;
            const TOVImageInfo& e = *At(i);
            const QString name = QString::fromStdString(LastPathPart(e.FileName));
            if (!e.Hidden && !name.isEmpty() && name[0].toLower() == letter) {
                MoveSelection(i, Qt::NoModifier, Qt::Key_Down);
                found = true;
            }
        }
        if (!found) QApplication::beep();
    } else {
        TOVView::keyPressEvent(event);
    }
    AfterEvent(ovaeKeyDown);
}

void TOVCustomMView::keyReleaseEvent(QKeyEvent* event) {
    TOVView::keyReleaseEvent(event);
    AfterEvent(ovaeKeyUp);
}

// --- wheel ---

void TOVCustomMView::DoMouseWheel(int direction, QPoint, Qt::KeyboardModifiers modifiers) {
    const TOVMouseWheelParams& p = WheelParamsFor(modifiers);
    const int step = p.InvertDirection ? -direction : direction;
    switch (p.Action) {
    case ovmwVScroll: {
        const bool horizontal = params_.GridWidth == 0;
        const int pitch = horizontal ? metrics_.PitchWidth : metrics_.PitchHeight;
        const int amount = p.Variation == ovmwAbsolute ? p.Value : int(double(pitch) / 8.0 * p.Value);
        if (horizontal)
            SetViewXY(viewX_ + step * amount, viewY_);
        else
            SetViewXY(viewX_, viewY_ + step * amount);
        AfterEvent(ovaeScroll);
        break;
    }
    case ovmwZoom: {
        double zoom = p.Variation == ovmwAbsolute ? Zoom() + step * p.Value
                                                   : Zoom() + step * std::max(1.0, std::nearbyint(Zoom() * p.Value / 100.0));
        if (zoom > Zoom() && OnZoomIn) OnZoomIn(*this, zoom);
        if (zoom < Zoom() && OnZoomOut) OnZoomOut(*this, zoom);
        if (zoom > 0) SetZoom(zoom);
        break;
    }
    case ovmwNavigate: {
        const int target = VisibleNeighbour(selectedIndex_, step < 0 ? -1 : 1);
        if (target >= 0) MoveSelection(target, Qt::NoModifier, step < 0 ? Qt::Key_Up : Qt::Key_Down);
        break;
    }
    case ovmwZoomView: {
        int level;
        switch (params_.Style) {
        case ovmsColumns: level = 0; break;
        case ovmsFilenames: level = 1; break;
        case ovmsFlatAndWide: level = 2; break;
        case ovmsLargeFlat: level = std::max(0, int((Zoom() - 150) / 50)) + 4; break;
        default: level = 3; break;
        }
        const int next = level - step;  // rolled away from the user: larger
        if (next < 0 || next > 11) break;
        static const TOVMStyle styles[] = {ovmsColumns, ovmsFilenames, ovmsFlatAndWide, ovmsFlat};
        if (next <= 3) {
            SetStyle(styles[next]);
        } else {
            // The zoom first: switching into the large style applies its preset (zoom 200).
            SetZoom(next * 50 - 50);
            SetStyle(ovmsLargeFlat);
        }
        break;
    }
    default: break;
    }
}

// --- the in-place text editor ---

void TOVCustomMView::EditEntryText(int index, TOVMTextPos position) {
    if (ReadOnly || !At(index)) return;
    const TOVOvantaMViewDefaultText kind = defaultText_[position];
    if (kind != ovdtFilename && kind != ovdtFilenameNoExt && kind != ovdtCustom) return;
    const auto rects = textRects_.find(EntryId(index));
    if (rects == textRects_.end() || rects->second.Rects[position].isEmpty()) return;
    CommitTextEdit();
    editIndex_ = index;
    editPosition_ = position;
    editor_ = new QLineEdit(viewport());  // owned by the viewport; deleted when the edit ends
    QFont font = fonts_[position];
    if (font.pixelSize() > 0) font.setPixelSize(int(font.pixelSize() * GlobalSettings().ScaleFactor()));
    editor_->setFont(font);
    const QString text = QString::fromStdString(EntryText(index, position));
    editor_->setText(text);
    QRect area = rects->second.Rects[position].adjusted(-2, -2, 2, 2);
    area.setWidth(std::max(area.width(), editor_->fontMetrics().horizontalAdvance(text) + 12));
    editor_->setGeometry(area);
    const int dot = kind == ovdtFilename ? int(text.lastIndexOf('.')) : -1;
    editor_->setSelection(0, dot > 0 ? dot : int(text.size()));
    editor_->installEventFilter(this);
    editor_->show();
    editor_->setFocus();
}

bool TOVCustomMView::eventFilter(QObject* watched, QEvent* event) {
    if (editor_ && watched == editor_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
                CommitTextEdit();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                CancelTextEdit();
                return true;
            }
            const TOVOvantaMViewDefaultText kind = defaultText_[editPosition_];
            if ((kind == ovdtFilename || kind == ovdtFilenameNoExt) && key->text().size() == 1 &&
                QString("\"*/:<>?\\|").contains(key->text()[0])) {
                QApplication::beep();  // not allowed in a file name
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            CommitTextEdit();
        }
    }
    return TOVView::eventFilter(watched, event);
}

void TOVCustomMView::TextEditCommitted(bool commit) {
    if (!editor_) return;
    QLineEdit* editor = editor_;
    editor_ = nullptr;
    editor->removeEventFilter(this);
    std::string text = editor->text().toStdString();
    editor->hide();
    editor->deleteLater();
    if (commit && At(editIndex_)) {
        bool allow = true;
        if (OnEditText) OnEditText(*this, editIndex_, editPosition_, text, allow);
        // Only custom texts are stored; file-name lines stay as they are.
        if (allow && defaultText_[editPosition_] == ovdtCustom) SetEntryText(editIndex_, editPosition_, text);
    }
    editIndex_ = -1;
    setFocus();
}

void TOVCustomMView::CommitTextEdit() { TextEditCommitted(true); }
void TOVCustomMView::CancelTextEdit() { TextEditCommitted(false); }
