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

bool TOVCustomMView::IsEntryVisibleByFilter(int index) {
    if (filter_.empty() || filter_ == "*" || filterField_ == ovsbNone) return true;
    const TOVImageInfo* e = At(index);
    if (filter_[0] == '#') {
        for (std::string item : ov::SplitText(filter_.substr(1), ',')) {
            item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return c == ' ' || c == '#'; }), item.end());
            if (item.empty()) continue;
            try {
                const size_t dash = item.find('-', 1);
                if (item.back() == '+') {
                    if (index >= std::stoi(item.substr(0, item.size() - 1))) return true;
                } else if (dash != std::string::npos) {
                    if (index >= std::stoi(item.substr(0, dash)) && index <= std::stoi(item.substr(dash + 1))) return true;
                } else if (index == std::stoi(item))
                    return true;
            } catch (const std::exception&) {
                // an unreadable bound matches nothing
            }
        }
        return false;
    }
    if (filter_[0] == '<' || filter_[0] == '=' || filter_[0] == '>') {
        // A comparison with a number (sizes) or a date (whole days).
        size_t length = filter_.size() > 1 && filter_[1] == '=' ? 2 : 1;
        const std::string op = filter_.substr(0, length);
        const QString operand = QString::fromStdString(filter_.substr(length)).trimmed();
        double value = 0, entryValue = 0;
        bool readable = false;
        switch (filterField_) {
        case ovsbImageSize:
            entryValue = double(EntryOriginalWidth(index)) * EntryOriginalHeight(index);
            value = operand.toDouble(&readable);
            break;
        case ovsbFileSize:
            entryValue = double(e->FileSize);
            value = operand.toDouble(&readable);
            break;
        case ovsbCreateDate:
        case ovsbEditDate: {
            entryValue = std::floor(filterField_ == ovsbCreateDate ? EntryCreateDate(index) : EntryEditDate(index));
            QDate date = QLocale().toDate(operand, QLocale::ShortFormat);
            if (!date.isValid()) date = QDate::fromString(operand, Qt::ISODate);
            readable = date.isValid();
            value = double(QDate(1899, 12, 30).daysTo(date));
            break;
        }
        default: return false;
        }
        if (!readable) return true;
        if (op == "<") return entryValue < value;
        if (op == "<=") return entryValue <= value;
        if (op == ">") return entryValue > value;
        if (op == ">=") return entryValue >= value;
        return entryValue == value;
    }
    std::string text;
    switch (filterField_) {
    case ovsbFilename: text = e->FileName; break;
    case ovsbTopText: text = EntryText(index, ovmtpTop); break;
    case ovsbBottomText: text = EntryText(index, ovmtpBottom); break;
    case ovsbInfoText: text = EntryText(index, ovmtpInfo); break;
    case ovsbImageSize: text = KindText(index, ovdtImageDimensions); break;
    case ovsbFileExtension: text = ov::AsciiUpperCase(ov::ExtractFileExt(e->FileName)); break;
    case ovsbFileSize: text = KindText(index, ovdtFileSize); break;
    case ovsbCreateDate: text = KindText(index, ovdtFileCreateDate); break;
    case ovsbEditDate: text = KindText(index, ovdtFileEditDate); break;
    case ovsbFileType: text = KindText(index, ovdtFileType); break;
    default: text = DisplayFileName(e->FileName); break;
    }
    std::string pattern = ov::AsciiUpperCase(filter_);
    text = ov::AsciiUpperCase(text);
    if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"') return text == pattern.substr(1, pattern.size() - 2);
    const bool lead = pattern.front() == '*', trail = pattern.size() > 1 && pattern.back() == '*';
    if (lead) pattern.erase(0, 1);
    if (trail && !pattern.empty()) pattern.pop_back();
    if (lead && !trail) return text.size() >= pattern.size() && text.compare(text.size() - pattern.size(), pattern.size(), pattern) == 0;
    if (trail && !lead) return text.compare(0, pattern.size(), pattern) == 0;
    return text.find(pattern) != std::string::npos;
}

void TOVCustomMView::LayoutPass() {
    AssertGuiThread();  // every entry's place is written here
    TOVMLayoutParams& params = geometry_.Params();
    params.Dpi = GlobalSettings().ScaleFactor();
    params.ColumnShown = {defaultText_[ovmtpTop] != ovdtNone, defaultText_[ovmtpBottom] != ovdtNone,
                          defaultText_[ovmtpInfo] != ovdtNone};
    params.ColumnWidths = columnWidths_;
    params.HeaderHeight = params.Style == ovmsColumns ? HeaderHeight() : 0;
    const int count = EntryCount();
    const bool filtering = !(filter_.empty() || filter_ == "*" || filterField_ == ovsbNone);
    std::vector<bool> visible(size_t(count), true);
    for (int i = 0; i < count; ++i) {
        TOVImageInfo& e = *At(i);
        e.Position = i;
        e.Hidden = filtering && !IsEntryVisibleByFilter(i);
        if (e.Hidden) e.Row = e.Column = -1;
        visible[size_t(i)] = !e.Hidden;
    }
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
    settingBars_ = true;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, MaxViewX());
    h->setPageStep(std::max(1, viewport()->width()));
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
    if (UpdateLocked() || inUpdate_) return;
    loadsDirty_ = true;
    inUpdate_ = true;
    if (resetCaches) ResetDisplayCaches();
    const int oldColumns = geometry_.Metrics().Columns;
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
    if (loadsDirty_ && isVisible() && !viewport()->size().isEmpty() && !UpdateLocked() && !PaintLocked())
        RefreshLoadRequests();
}

void TOVCustomMView::SetViewXY(int x, int y) {
    if (!geometry_.SetOrigin(x, y, viewport()->size())) return;
    loadsDirty_ = true;
    UpdateScrollBars();
    viewport()->update();
}

void TOVCustomMView::ScrollToEntry(int index, bool centre) {
    const QRect cell = EntryRect(index);
    if (cell.isEmpty()) return;
    const QPoint origin = geometry_.OriginShowing(cell, viewport()->size(), centre);
    SetViewXY(origin.x(), origin.y());
}

QRect TOVCustomMView::EntryRect(int index) const {
    const TOVImageInfo* e = At(index);
    if (!e || e->Hidden) return {};
    return QRect(e->Left, e->Top, geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight);
}

std::array<int, 3> TOVCustomMView::ColumnWidths() const {
    return ColumnWidthsFor(geometry_.Params(), geometry_.Metrics(), viewport()->width());
}

int TOVCustomMView::HeaderHeight() const {
    return std::max(0, geometry_.Metrics().GapTop) + QFontMetrics(fonts_[ovmtpInfo]).height() + 2 + geometry_.Params().TextMargin +
           std::max(0, geometry_.Metrics().GapBottom) + 2;
}
