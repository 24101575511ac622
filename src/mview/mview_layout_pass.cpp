// The thumbnail view's layout: the entries placed through its geometry, the scroll bars, the
// origin, and the updates that lay it out again.
#include "mview/ovanta_mview.h"

#include <QDate>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "archive/archive_path.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/format_detection.h"
#include "mview/icon_images.h"
#include "mview/mview_input.h"
#include "platform/exceptions.h"
#include "platform/gui_thread.h"
#include "thumbnails/thumbnail_maker.h"

// --- layout ---

TOVFilterSources TOVCustomMView::FilterSources() {
    TOVFilterSources sources;
    // Feeds the filter each entry's text for a sort field, by entry index; fields without text
    // give an empty string.
    sources.Text = [this](int index, TOVOvantaMViewSortBy field) -> std::string {
        switch (field) {
        case ovsbTopText: return EntryText(index, ovmtpTop);
        case ovsbBottomText: return EntryText(index, ovmtpBottom);
        case ovsbInfoText: return EntryText(index, ovmtpInfo);
        case ovsbImageSize: return KindText(index, ovdtImageDimensions);
        case ovsbFileSize: return KindText(index, ovdtFileSize);
        case ovsbCreateDate: return KindText(index, ovdtFileCreateDate);
        case ovsbEditDate: return KindText(index, ovdtFileEditDate);
        case ovsbFileType: return KindText(index, ovdtFileType);
        default: return {};
        }
    };
    // Widened before multiplying so large dimensions cannot overflow int.
    sources.Area = [this](int index) { return int64_t(EntryOriginalWidth(index)) * EntryOriginalHeight(index); };
    sources.Date = [this](int index, bool created) { return created ? EntryCreateDate(index) : EntryEditDate(index); };
    return sources;
}

void TOVCustomMView::LayoutPass() {
    AssertGuiThread();  // every entry's place is written here
    TOVMLayoutParams& params = geometry_.Params();
    // The params are refreshed from the view's state before every pass, so a change of scale
    // factor or shown text takes effect on the next layout.
    params.Dpi = GlobalSettings().ScaleFactor();
    // A Columns column shows only while its text kind is set.
    params.ColumnShown = {defaultText_[ovmtpTop] != ovdtNone, defaultText_[ovmtpBottom] != ovdtNone,
                          defaultText_[ovmtpInfo] != ovdtNone};
    params.ColumnWidths = columnWidths_;
    // Outside the Columns style no header is reserved, so YOffset gets no header band.
    params.HeaderHeight = params.Style == ovmsColumns ? HeaderHeight() : 0;
    const int count = EntryCount();
    // Visibility is indexed by entry index and computed once, so both lays below see the same
    // filter result.
    const std::vector<bool> visible = model_.ApplyFilter(FilterSources());
    auto lay = [&] {
        geometry_.Lay(viewport()->size(), count, [&](int i) { return visible[size_t(i)]; },
                      [&](int i, QPoint origin, int row, int column) {
                          TOVImageInfo& e = *At(i);
                          e.Left = origin.x(), e.Top = origin.y();
                          e.Row = row, e.Column = column;
                      });
    };
    lay();
    // The header's height follows the gaps of the style just laid out: a style changed to Columns
    // would otherwise leave a blank row below it (the last style's gaps) until the next layout.
    if (params.Style == ovmsColumns && HeaderHeight() != params.HeaderHeight) {
        params.HeaderHeight = HeaderHeight();
        lay();
    }
}

int TOVCustomMView::MaxViewX() const { return geometry_.MaxX(viewport()->size()); }

int TOVCustomMView::MaxViewY() const { return geometry_.MaxY(viewport()->size()); }

void TOVCustomMView::UpdateScrollBars() {
    // Marks that the view itself is moving the bars for the duration of these calls.
    settingBars_ = true;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, MaxViewX());
    h->setPageStep(std::max(1, viewport()->width()));
    // Arrow steps scroll a quarter of a pitch and page steps a whole viewport, each at least 1
    // pixel.
    h->setSingleStep(std::max(1, geometry_.Metrics().PitchWidth / 4));
    v->setRange(0, MaxViewY());
    v->setPageStep(std::max(1, viewport()->height()));
    v->setSingleStep(std::max(1, geometry_.Metrics().PitchHeight / 4));
    h->setValue(geometry_.X());
    v->setValue(geometry_.Y());
    settingBars_ = false;
}

void TOVCustomMView::Update() { UpdateEx(false, false); }

void TOVCustomMView::UpdateEx(bool resetCaches, bool showSelected) {
    // inUpdate_ stops any call made from within the loop below from laying out again.
    if (UpdateLocked() || inUpdate_) return;
    loads_.MarkDirty();
    inUpdate_ = true;
    if (resetCaches) ResetDisplayCaches();
    const int oldColumns = geometry_.Metrics().Columns;
    // Setting the bars' ranges can show or hide a bar and so resize the viewport. The layout
    // repeats until the size holds, for at most 9 rounds.
    for (int round = 0; round < 9; ++round) {
        LayoutPass();
        const QSize before = viewport()->size();
        geometry_.SetOrigin(geometry_.X(), geometry_.Y(), viewport()->size());
        UpdateScrollBars();
        if (viewport()->size() == before) break;
    }
    inUpdate_ = false;
    // The nearest visible entry takes the selection from one the filter hid.
    if (const TOVImageInfo* current = At(selection_.Current()); current && current->Hidden)
        SetSelectedIndex(selection_.NearestShown(selection_.Current()));
    if (selection_.Current() >= 0 && KeepSelectionVisible) {
        // A changed column count moves the current entry far from where it was, so it is centred;
        // otherwise it is scrolled to only on request.
        if (oldColumns != geometry_.Metrics().Columns && EntryCount() > 0 && oldColumns > 0)
            ScrollToEntry(selection_.Current(), true);
        else if (showSelected)
            ScrollToEntry(selection_.Current());
    }
    RequestPreviewUpdate();
    viewport()->update();
}

// The screen's thumbnails asked for now, not after the next paint: their look-ups run while the
// window paints.
void TOVCustomMView::AskForScreenNow() {
    // Skipped while the view is hidden, zero-sized or locked, and when nothing changed since the
    // last refresh.
    if (loads_.Dirty() && isVisible() && !viewport()->size().isEmpty() && !UpdateLocked() && !PaintLocked())
        loads_.Refresh();
}

void TOVCustomMView::SetViewXY(int x, int y) {
    // When SetOrigin returns false, the loads, bars and paint are left as they are.
    if (!geometry_.SetOrigin(x, y, viewport()->size())) return;
    loads_.MarkDirty();
    UpdateScrollBars();
    viewport()->update();
}

void TOVCustomMView::ScrollToEntry(int index, bool centre) {
    const QRect cell = EntryRect(index);
    // Missing and hidden entries give an empty rect, so they never scroll the view.
    if (cell.isEmpty()) return;
    const QPoint origin = geometry_.OriginShowing(cell, viewport()->size(), centre);
    SetViewXY(origin.x(), origin.y());
}

QRect TOVCustomMView::EntryRect(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e || e->Hidden) return {};
    // Every cell has the same size; only its origin, set by the last pass, differs.
    return QRect(e->Left, e->Top, geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight);
}

std::array<int, 3> TOVCustomMView::ColumnWidths() const {
    // The viewport width serves as client width, matching what the layout used.
    return ColumnWidthsFor(geometry_.Params(), geometry_.Metrics(), viewport()->width());
}

int TOVCustomMView::HeaderHeight() const {
    // Room for the info font's line plus the text margin, 4 pixels of padding and both vertical
    // gaps, each gap clamped at 0.
    return std::max(0, geometry_.Metrics().GapTop) + QFontMetrics(fonts_[ovmtpInfo]).height() + 2 + geometry_.Params().TextMargin +
           std::max(0, geometry_.Metrics().GapBottom) + 2;
}
