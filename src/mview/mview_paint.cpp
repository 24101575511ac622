// The thumbnail view's paints (the cells through its painter), the texts it resolves for them,
// and its display copies made and trimmed.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "archive/archive_path.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "mview/mview_input.h"
#include "mview/ovanta_mview.h"


// Builds the text for one default-text kind; an out-of-range index or an unknown kind gives an
// empty string.
std::string TOVCustomMView::KindText(int index, TOVOvantaMViewDefaultText kind) {
    TOVImageInfo* e = At(index);
    if (!e) return {};
    const bool folder = e->Kind == kEntryFolder || e->Kind == kEntryStockFolder;
    auto dimensions = [&]() -> std::string {
        const int w = EntryOriginalWidth(index), h = EntryOriginalHeight(index);
        // A width below 1 means the dimensions are unknown: empty instead of "0 x 0".
        if (w < 1) return {};
        return std::to_string(w) + " x " + std::to_string(h);
    };
    // Folders and entries with no positive size show no size.
    auto size = [&]() -> std::string { return folder || e->FileSize <= 0 ? std::string() : SizeText(e->FileSize); };
    auto join = [](const std::string& a, const std::string& b) {
        // Empty sides are skipped: ("640 x 480", "") gives "640 x 480", and two texts are joined
        // with ", ".
        return a.empty() ? b : b.empty() ? a : a + ", " + b;
    };
    switch (kind) {
    case ovdtFilename: return folder ? ShellDisplayName(e->FileName) : DisplayFileName(e->FileName);
    case ovdtFilenameNoExt: {
        std::string name = DisplayFileName(e->FileName);
        const size_t dot = name.rfind('.');
        // dot > 0 keeps a name such as ".hidden" whole; "a.b.jpg" becomes "a.b".
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        return name;
    }
    case ovdtFilePath: return ov::ExtractFilePath(e->FileName);
    case ovdtImageDimensions: return dimensions();
    case ovdtImageDimAndSize: return folder ? std::string() : join(dimensions(), size());
    case ovdtFileSize: return size();
    case ovdtFileCreateDate: return DateText(EntryCreateDate(index));
    case ovdtFileCreateDateTime: return DateTimeText(EntryCreateDate(index));
    case ovdtFileCreateDateAndSize: return join(DateText(EntryCreateDate(index)), size());
    case ovdtFileEditDate: return DateText(EntryEditDate(index));
    case ovdtFileEditDateTime: return DateTimeText(EntryEditDate(index));
    case ovdtFileEditDateAndSize: return join(DateText(EntryEditDate(index)), size());
    case ovdtFileType: return ShellTypeName(e->FileName, true);
    case ovdtFileExt: {
        std::string ext = ov::ExtractFileExt(WithoutFrameSuffix(e->FileName));
        // The extension's leading dot is removed: "photo.jpg" gives "JPG".
        if (!ext.empty()) ext.erase(0, 1);
        return ov::AsciiUpperCase(ext);
    }
    default: return {};
    }
}

std::string TOVCustomMView::EntryText(int index, TOVMTextPos position) {
    TOVImageInfo* e = At(index);
    if (!e) return {};
    // Any position other than top or bottom reads InfoText.
    const std::string& stored = position == ovmtpTop ? e->TopText : position == ovmtpBottom ? e->BottomText : e->InfoText;
    auto resolve = [&](const std::string& text) -> std::string {
        // Only texts starting with '$' are macros; any other text is returned unchanged.
        if (text.empty() || text[0] != '$') return text;
        if (const TOVOvantaMViewDefaultText kind = MacroKind(text); kind != ovdtNone) return KindText(index, kind);
        if (ov::StartsWithAsciiNoCase(text, kImageDictMacro)) {
            std::string key = text.substr(kImageDictMacro.size());
            // Quotes are stripped only when both ends carry one and at least two characters are
            // left to strip.
            if (key.size() >= 2 && key.front() == '"' && key.back() == '"') key = key.substr(1, key.size() - 2);
            // An entry without metadata resolves every dictionary macro to empty.
            if (!e->Metadata) return {};
            const auto it = e->Metadata->find(key);
            return it == e->Metadata->end() ? std::string() : it->second;
        }
        return text;
    };
    // A text the entry got from a kind when it was made gives way to the kind the style names
    // for that line (Details shows dimensions where the fill wrote the name).
    const bool styleWins = (e->KindTexts & (1 << position)) && defaultText_[position] != ovdtNone;
    std::string text = styleWins ? std::string() : resolve(stored);
    // An empty result, whether stored or set aside by the style, falls back to the style's kind
    // for the line.
    if (text.empty()) text = KindText(index, defaultText_[position]);
    if (OnGetText) {
        OnGetText(*this, index, position, text);
        // The handler's text is resolved again, so a handler may return a macro.
        text = resolve(text);
    }
    return text;
}

void TOVCustomMView::PaintNow() {
    const QSize client = viewport()->size();
    if (client.isEmpty()) return;
    // The back buffer is reallocated only when the client size changed.
    if (backBuffer_.size() != client) backBuffer_ = QImage(client, QImage::Format_RGB32);
    QPainter painter(&backBuffer_);
    // Paints the whole client at once into the back buffer; PaintArea then runs the load refresh
    // as after any paint.
    PaintArea(painter, QRegion(QRect(QPoint(0, 0), client)));
}

void TOVCustomMView::paintEvent(QPaintEvent* event) {
    // A locked paint returns before PaintArea, so no load refresh or cache trim happens for it.
    if (UpdateLocked() || PaintLocked()) return;
    if (viewport()->size().isEmpty()) return;
    // Qt's backing store is the back buffer: the cells are drawn into it once and it reaches
    // the screen whole, so a second buffer would only add a full copy to every paint.
    QPainter painter(viewport());
    PaintArea(painter, event->region());
}

void TOVCustomMView::PaintArea(QPainter& painter, const QRegion& region) {
    // Capacity only ever grows here. The pitch checks keep the divisions below from dividing by
    // zero.
    if (imageCacheSize_ >= 100 && geometry_.Metrics().PitchWidth > 0 && geometry_.Metrics().PitchHeight > 0) {
        // The cells on screen, and as many again for the look-ahead and the screen before: the
        // copies being drawn stay mapped while the next screen's arrive.
        const int fit = 3 * ((width() + geometry_.Metrics().PitchWidth - 1) / geometry_.Metrics().PitchWidth + 1) *
                        ((height() + geometry_.Metrics().PitchHeight - 1) / geometry_.Metrics().PitchHeight + 1);
        if (copies_.Cache().Capacity() < std::max(imageCacheSize_, fit)) copies_.Cache().SetCapacity(std::max(imageCacheSize_, fit));
    }
    painter_.SetLook(PaintLook());
    // Rectangle by rectangle with a plain clip: a clip region of many rectangles would slow
    // every drawing operation, and arriving thumbnails make regions of scattered cells.
    for (const QRect& area : region) {
        painter.setClipRect(area);
        painter.fillRect(area, BackgroundColor());
        // With no shown entries only the background is filled.
        if (geometry_.Shown().empty()) continue;
        const TOVImageInfo& first = *At(geometry_.Shown().front());
        const int columns = std::max(1, geometry_.Metrics().Columns);
        // The area's edges are moved into content coordinates relative to the first shown cell's
        // top.
        const int top = area.top() + geometry_.Y() - first.Top, bottom = area.bottom() + geometry_.Y() - first.Top;
        // Rows above the first cell clamp to 0; a top of 250 with pitch 100 starts at row 2.
        const int firstRow = std::max(0, top / geometry_.Metrics().PitchHeight - (top < 0 ? 1 : 0));
        const int lastRow = bottom / geometry_.Metrics().PitchHeight;
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < columns; ++column) {
                // Shown is read row by row, columns entries per row; a slot past its end ends the
                // row.
                const size_t slot = size_t(row) * size_t(columns) + size_t(column);
                if (slot >= geometry_.Shown().size()) break;
                const int index = geometry_.Shown()[slot];
                TOVImageInfo& e = *At(index);
                const QRect cell(e.Left - geometry_.X(), e.Top - geometry_.Y(), geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight);
                // The test uses the frame-grown cell, so a frame reaching into the area is
                // repainted even when the cell itself lies outside it.
                if (!area.intersects(cell.adjusted(-SelectionWidth, -SelectionWidth, SelectionWidth + 1, SelectionWidth + 1)))
                    continue;
                // With no worker pool, a picture still wanted is loaded right here, during the
                // paint.
                if (loads_.Requests().PoolSize() == 0 && loads_.NeedsLoad(e)) LoadEntryNow(index);
                painter_.PaintCell(painter, index, e, IsSelected(index));
            }
        }
    }
    // Header and rubber band are drawn once, clipped to the whole region instead of each
    // rectangle.
    painter.setClipRegion(region);
    if (geometry_.Params().Style == ovmsColumns) painter_.PaintHeader(painter, viewport()->width(), HeaderHeight());
    if (input_->RubberBandShown() && !(MultiSelectionOptions & ovmoHideSelectionRect)) {
        const QRect band = RubberBandRect();
        QColor fill(125, 162, 206);
        fill.setAlpha(128);
        painter.fillRect(band, fill);
        painter.setPen(QColor(125, 162, 206));
        painter.setBrush(Qt::NoBrush);
        // The outline is shrunk by one pixel so that it lies inside the filled band.
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
    painter.end();
    // The requests are looked at only when something marked them dirty, after the cells have been
    // drawn.
    if (loads_.Dirty()) loads_.Refresh();
    TrimDisplayCache();
    AfterEvent(ovaePaint);
}

TOVMPaintLook TOVCustomMView::PaintLook() const {
    TOVMPaintLook look;
    look.Background = BackgroundColor();
    look.CellBackground = ThumbnailsBackground;
    look.SelectedBackground = ThumbnailsBackgroundSelected;
    look.UnfocusedBackground = palette().color(QPalette::Light);
    look.HoverBackground = ThumbnailsBackgroundHover;
    // An invalid border colour falls back to the palette's button colour.
    look.BorderColor = ThumbnailsBorderColor.isValid() ? ThumbnailsBorderColor : palette().color(QPalette::Button);
    look.SelectionColor = SelectionColor;
    look.DisabledFrameColor = palette().color(QPalette::Dark);
    look.TextColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    look.SelectedTextColor = SelectedFontColor;
    look.HeaderTextColor = palette().color(QPalette::Text);
    look.HeaderLineColor = palette().color(QPalette::Mid);
    look.InternalBorderColor = ThumbnailsInternalBorderColor;
    look.BorderWidth = ThumbnailsBorderWidth;
    look.SelectionWidth = SelectionWidth;
    look.InternalBorder = ThumbnailsInternalBorder;
    // The selection shows only while the view is enabled, and also needs focus when
    // HideSelectionOnDefocus is set.
    look.ShowSelection = isEnabled() && (hasFocus() || !HideSelectionOnDefocus);
    look.DimFrames = !isEnabled() || (HideSelectionOnDefocus && !hasFocus());
    look.HoverIndex = input_->HoverIndex();
    look.TruncSide = TruncSide;
    look.ColumnWidths = ColumnWidths();
    look.Columns = defaultText_;
    return look;
}

std::string TOVCustomMView::PainterText(int index, TOVMTextPos position, const std::string& fallback) {
    // A negative index means no entry: the fallback goes through OnGetText with index -1 and is
    // not resolved as a macro.
    if (index >= 0) return EntryText(index, position);
    std::string text = fallback;
    if (OnGetText) OnGetText(*this, -1, position, text);
    return text;
}

QImage TOVCustomMView::PainterPicture(TOVImageInfo& e, int boxWidth, int boxHeight) {
    bool made = false;
    const QImage copy = copies_.For(e, model_.List().Store(), QSize(boxWidth, boxHeight), CopyLook(), &made);
    // The cell-size copy is all that is drawn from now on; the picture can be loaded again.
    if (made && StoreType == ovtFastThumb && (e.LoadPending || e.ID >= 0)) model_.List().FreeImage(e);
    return copy;
}

TOVMCopyLook TOVCustomMView::CopyLook() const {
    return {ThumbnailDisplayFilter, EnableAlphaChannel, (geometry_.Params().Options & ovtxStretchSmallImages) != 0};
}

QSize TOVCustomMView::PictureBox() const {
    const TOVMLayoutMetrics& m = geometry_.Metrics();
    // The picture box leaves out the text area and gaps and is never under 1 x 1: a cell 160 wide
    // with no text area and gaps of 4 and 4 gives 152.
    return {std::max(1, m.CellWidth - m.TextArea - m.GapLeft - m.GapRight), std::max(1, m.CellHeight - m.GapTop - m.GapBottom)};
}

void TOVCustomMView::TrimDisplayCache() {
    // The near area spans one viewport on every side of the visible one, 3 x 3 viewports in
    // content coordinates; the predicate tells Trim which entries' cells fall inside it.
    const QRect near(geometry_.X() - viewport()->width(), geometry_.Y() - viewport()->height(), 3 * viewport()->width(),
                     3 * viewport()->height());
    const QSize cell(geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight);
    copies_.Trim(DisplayCacheLimit, [&](const TOVImageInfo& e) { return QRect(QPoint(e.Left, e.Top), cell).intersects(near); });
}
