// The thumbnail view's front to its selection, input and in-place editor: hit tests, the
// selection's public calls and the events they fire, the event handlers that hand mouse, keys
// and wheel to the input room, hints, and opening and ending an edit of an entry's text.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QToolTip>
#include <algorithm>

#include "core/global_settings.h"
#include "core/string_utils.h"
#include "mview/mview_input.h"
#include "mview/ovanta_mview.h"

// --- hit tests ---

int TOVCustomMView::EntryAtPos(int x, int y) const {
    // In the columns style the strip above HeaderHeight holds the captions, so a hit there finds
    // no entry. The scroll offset turns viewport points into content points: scrolled 200 down, y
    // 10 tests 210.
    if (geometry_.Params().Style == ovmsColumns && y < HeaderHeight()) return -1;  // the captions
    return geometry_.IndexAt({x + geometry_.X(), y + geometry_.Y()});
}

int TOVCustomMView::EntryAt(int x, int y) const { return EntryAtPos(x, y); }

// The rectangle is passed as it is, with no scroll offset added.
std::vector<int> TOVCustomMView::EntriesInRect(const QRect& r) const { return geometry_.IndexesIn(r); }

bool TOVCustomMView::RubberBandShown() const { return input_->RubberBandShown(); }

QRect TOVCustomMView::RubberBandRect() const { return input_->RubberBandRect(); }

// --- the selection ---

bool TOVCustomMView::AllowSelection(int index) {
    // The allow flag is true by default. A handler may set it to false to refuse the change.
    bool allow = true;
    if (OnSelectionChanging) OnSelectionChanging(*this, index, allow);
    return allow;
}

TOVMSelectionRules TOVCustomMView::SelectionRules() const {
    // The rules are rebuilt from the current options on every call.
    return {EnableMultiSelect, (MultiSelectionOptions & ovmoLeaveOneSelected) != 0};
}

void TOVCustomMView::EntryMarked(TOVImageInfo& e, bool selected, bool userDriven) {
    // Every mark change repaints its cell. Only user-driven deselects fire OnImageDeselect.
    InvalidateEntry(e);
    if (!selected && userDriven && OnImageDeselect) OnImageDeselect(*this, IndexOf(e));
}

// The clear is not user-driven, so no deselect events fire, and SelectionChanged is not called
// here.
void TOVCustomMView::DeselectAll() { selection_.Clear(); }

void TOVCustomMView::SetSelectedIndex(int index) {
    // Out-of-range indices become -1, which clears the selection. Example: with 10 entries, index
    // 10 clears. When nothing changed, there is neither a scroll nor a SelectionChanged.
    if (index < -1 || index >= EntryCount()) index = -1;
    if (!selection_.SelectAlone(index)) return;
    if (index >= 0 && KeepSelectionVisible) ScrollToEntry(index);
    SelectionChanged();
}

void TOVCustomMView::SelectAll() {
    // Without multi-selection this does nothing. The marks are made by the program, and the whole
    // viewport is repainted once.
    if (!EnableMultiSelect) return;
    selection_.SelectAllShown();
    viewport()->update();
    SelectionChanged();
}

bool TOVCustomMView::IsSelected(int index) const {
    const TOVImageInfo* e = At(index);
    // An index that names no entry counts as not selected.
    return e && e->Selected;
}

int TOVCustomMView::MultiSelectedCount() const { return selection_.Count(EnableMultiSelect); }

int TOVCustomMView::MultiSelectedIndex(int i) const { return selection_.Nth(i, EnableMultiSelect); }

// --- input ---

void TOVCustomMView::mousePressEvent(QMouseEvent* event) { input_->Press(*event); }
void TOVCustomMView::mouseMoveEvent(QMouseEvent* event) { input_->Move(*event); }
void TOVCustomMView::mouseReleaseEvent(QMouseEvent* event) { input_->Release(*event); }
void TOVCustomMView::mouseDoubleClickEvent(QMouseEvent* event) { input_->DoubleClick(*event); }

void TOVCustomMView::keyPressEvent(QKeyEvent* event) {
    // Keys the input does not take go to the base class, and AfterEvent runs either way.
    if (!input_->Key(*event)) TOVView::keyPressEvent(event);
    AfterEvent(ovaeKeyDown);
}

void TOVCustomMView::keyReleaseEvent(QKeyEvent* event) {
    TOVView::keyReleaseEvent(event);
    AfterEvent(ovaeKeyUp);
}

void TOVCustomMView::DoMouseWheel(int direction, QPoint, Qt::KeyboardModifiers modifiers) {
    // The wheel's position is not used. Only the direction and the modifiers reach the input.
    input_->Wheel(direction, modifiers);
}

void TOVCustomMView::leaveEvent(QEvent* event) {
    TOVView::leaveEvent(event);
    input_->Leave();
}

void TOVCustomMView::focusInEvent(QFocusEvent* event) {
    TOVView::focusInEvent(event);
    viewport()->update();
}

void TOVCustomMView::focusOutEvent(QFocusEvent* event) {
    TOVView::focusOutEvent(event);
    viewport()->update();
}

// --- hints ---

void TOVCustomMView::SetShowThumbnailHint(bool value) {
    showThumbnailHint_ = value;
    // Clearing currentHint_ makes the next UpdateHint compare against nothing, so a hint shown
    // before is shown afresh.
    if (!value) {
        currentHint_.clear();
        QToolTip::hideText();
    }
}

std::string TOVCustomMView::ThumbnailHint(int index) {
    TOVImageInfo* e = At(index);
    if (!e) return {};
    std::vector<std::string> lines;
    // Each line reads "Caption: value" and empty values are skipped. Example: "File: a.jpg" and
    // "Size: 12 KB" join as two lines.
    auto line = [&](const char* caption, const std::string& value) {
        if (!value.empty()) lines.push_back(std::string(caption) + ": " + value);
    };
    if (!e->FileName.empty()) {
        // Folders show only their name and dates. Entries without a file name fall back to their
        // three text lines.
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

// Without the file hints, a name its cell shows shortened is given whole as the hint.
std::string TOVCustomMView::CutNameHint(int index) {
    const TOVImageInfo* e = At(index);
    if (!e || e->FileName.empty()) return {};
    const std::string name = EntryText(index, ovmtpBottom);
    if (name.empty()) return {};
    const QFontMetrics fm(fonts_[ovmtpBottom]);
    // Example: a cell 120 wide with margin 4 leaves 110, so a name wider than 110 pixels is
    // returned whole.
    const int available = geometry_.Metrics().CellWidth - 2 * geometry_.Params().TextMargin - 2;  // as the cell draws it
    return fm.horizontalAdvance(QString::fromStdString(name)) > available ? name : std::string();
}

void TOVCustomMView::UpdateHint(QPoint at) {
    // Hints are managed only in grid display mode.
    if (geometry_.Params().DisplayMode != mdGrid) return;
    const int index = EntryAtPos(at.x(), at.y());
    std::string hint;
    if (showThumbnailHint_) {
        hint = index >= 0 ? ThumbnailHint(index) : std::string();
        // OnGetHint may rewrite the hint, and it is also called over empty space with ovhsControl
        // and index -1.
        if (OnGetHint) OnGetHint(*this, index >= 0 ? ovhsThumbnail : ovhsControl, index, -1, hint);
    } else if (index >= 0) {
        hint = CutNameHint(index);
    }
    // An unchanged hint skips showText, so the tooltip shown is left as it is.
    if (hint == currentHint_) return;
    currentHint_ = hint;
    if (hint.empty()) {
        QToolTip::hideText();
        return;
    }
    // The cell is moved into viewport coordinates as the tooltip's rectangle. The 10000 ms timeout
    // caps how long it stays up.
    QRect cell = EntryRect(index).translated(-geometry_.X(), -geometry_.Y());
    QToolTip::showText(viewport()->mapToGlobal(at), QString::fromStdString(hint), viewport(), cell, 10000);
}

// --- the in-place text editor ---

bool TOVCustomMView::CanEditText(int index, TOVMTextPos position) const {
    const TOVOvantaMViewDefaultText kind = defaultText_[position];
    // Only file-name and custom texts can be edited. The entry's text must also have a laid-out
    // rectangle, which excludes texts that were never drawn.
    return !ReadOnly && At(index) && (kind == ovdtFilename || kind == ovdtFilenameNoExt || kind == ovdtCustom) &&
           !textRects_.Rect(EntryId(index), position).isEmpty();
}

void TOVCustomMView::EditEntryText(int index, TOVMTextPos position) {
    if (!CanEditText(index, position)) return;
    // Any open edit is committed first, so a single editor is ever open.
    CommitTextEdit();
    QFont font = fonts_[position];
    // Only pixel-sized fonts are scaled. Example: 12 px at scale 1.5 opens at 18 px. Point sizes
    // are left as they are.
    if (font.pixelSize() > 0) font.setPixelSize(int(font.pixelSize() * GlobalSettings().ScaleFactor()));
    const TOVOvantaMViewDefaultText kind = defaultText_[position];
    textEditor_.Open(index, position, QString::fromStdString(EntryText(index, position)), font,
                     textRects_.Rect(EntryId(index), position), kind != ovdtCustom, kind == ovdtFilename);
}

// The click delay is over: the text under the mouse is edited if its entry is still current.
void TOVCustomMView::EditAfterClick(int target, QPoint at) {
    const int current = selection_.Current();
    // The edit starts only if the clicked entry is still the current one. Of the text rectangles,
    // checked bottom, info, then top, the first containing the point wins.
    if (current != target || current < 0) return;
    for (TOVMTextPos p : {ovmtpBottom, ovmtpInfo, ovmtpTop})
        if (textRects_.Rect(EntryId(current), p).contains(at)) {
            EditEntryText(current, p);
            return;
        }
}

void TOVCustomMView::TextEditCommitted(int index, TOVMTextPos position, std::string& text) {
    // The entry may be gone by the time the edit ends. OnEditText receives the text by reference,
    // so it may change it or veto the change.
    if (!At(index)) return;
    bool allow = true;
    if (OnEditText) OnEditText(*this, index, position, text, allow);
    // Only custom texts are stored; file-name lines stay as they are.
    if (allow && defaultText_[position] == ovdtCustom) SetEntryText(index, position, text);
}

// Close(true) keeps the typed text; Close(false) discards it.
void TOVCustomMView::CommitTextEdit() { textEditor_.Close(true); }
void TOVCustomMView::CancelTextEdit() { textEditor_.Close(false); }
