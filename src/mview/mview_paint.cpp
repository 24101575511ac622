// Painting of the thumbnail view: cells, display copies, icons, texts, the Columns header; and
// the queue of pictures the painted cells still wait for.
#include <QFileInfo>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "archive/archive_path.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/resample.h"
#include "mview/display_copy.h"
#include "mview/mview_input.h"
#include "mview/ovanta_mview.h"

namespace {

// A padlock in the icon's lower right corner: the picture wants its archive's password.
QImage WithLock(const QImage& icon) {
    QImage marked = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&marked);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::max(10, std::min(marked.width(), marked.height()) * 2 / 5);
    const QRectF body(marked.width() - side, marked.height() - side * 0.62, side * 0.9, side * 0.58);
    painter.setPen(QPen(QColor(60, 60, 60), std::max(2.0, side / 8.0)));
    painter.setBrush(Qt::NoBrush);
    const double shackle = body.width() * 0.56;
    painter.drawArc(QRectF(body.center().x() - shackle / 2, body.top() - shackle * 0.7, shackle, shackle * 1.2), 0, 180 * 16);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(QColor(230, 180, 40));
    painter.drawRoundedRect(body, side / 10.0, side / 10.0);
    return marked;
}

QImage FitIcon(const QImage& icon, int boxWidth, int boxHeight) {
    if (icon.width() <= boxWidth && icon.height() <= boxHeight) return icon;
    return icon.scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

std::string TOVCustomMView::KindText(int index, TOVOvantaMViewDefaultText kind) {
    TOVImageInfo* e = At(index);
    if (!e) return {};
    const bool folder = e->Kind == kEntryFolder || e->Kind == kEntryStockFolder;
    auto dimensions = [&]() -> std::string {
        const int w = EntryOriginalWidth(index), h = EntryOriginalHeight(index);
        if (w < 1) return {};
        return std::to_string(w) + " x " + std::to_string(h);
    };
    auto size = [&]() -> std::string { return folder || e->FileSize <= 0 ? std::string() : SizeText(e->FileSize); };
    auto join = [](const std::string& a, const std::string& b) {
        return a.empty() ? b : b.empty() ? a : a + ", " + b;
    };
    switch (kind) {
    case ovdtFilename: return folder ? ShellDisplayName(e->FileName) : DisplayFileName(e->FileName);
    case ovdtFilenameNoExt: {
        std::string name = DisplayFileName(e->FileName);
        const size_t dot = name.rfind('.');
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
        if (!ext.empty()) ext.erase(0, 1);
        return ov::AsciiUpperCase(ext);
    }
    default: return {};
    }
}

std::string TOVCustomMView::EntryText(int index, TOVMTextPos position) {
    TOVImageInfo* e = At(index);
    if (!e) return {};
    const std::string& stored = position == ovmtpTop ? e->TopText : position == ovmtpBottom ? e->BottomText : e->InfoText;
    auto resolve = [&](const std::string& text) -> std::string {
        if (text.empty() || text[0] != '$') return text;
        if (const TOVOvantaMViewDefaultText kind = MacroKind(text); kind != ovdtNone) return KindText(index, kind);
        if (ov::StartsWithAsciiNoCase(text, kImageDictMacro)) {
            std::string key = text.substr(kImageDictMacro.size());
            if (key.size() >= 2 && key.front() == '"' && key.back() == '"') key = key.substr(1, key.size() - 2);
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
    if (text.empty()) text = KindText(index, defaultText_[position]);
    if (OnGetText) {
        OnGetText(*this, index, position, text);
        text = resolve(text);
    }
    return text;
}

void TOVCustomMView::PaintNow() {
    const QSize client = viewport()->size();
    if (client.isEmpty()) return;
    if (backBuffer_.size() != client) backBuffer_ = QImage(client, QImage::Format_RGB32);
    QPainter painter(&backBuffer_);
    PaintArea(painter, QRegion(QRect(QPoint(0, 0), client)));
}

void TOVCustomMView::paintEvent(QPaintEvent* event) {
    if (UpdateLocked() || PaintLocked()) return;
    if (viewport()->size().isEmpty()) return;
    // Qt's backing store is the back buffer: the cells are drawn into it once and it reaches
    // the screen whole, so a second buffer would only add a full copy to every paint.
    QPainter painter(viewport());
    PaintArea(painter, event->region());
}

void TOVCustomMView::PaintArea(QPainter& painter, const QRegion& region) {
    if (imageCacheSize_ >= 100 && geometry_.Metrics().PitchWidth > 0 && geometry_.Metrics().PitchHeight > 0) {
        // The cells on screen, and as many again for the look-ahead and the screen before: the
        // copies being drawn stay mapped while the next screen's arrive.
        const int fit = 3 * ((width() + geometry_.Metrics().PitchWidth - 1) / geometry_.Metrics().PitchWidth + 1) *
                        ((height() + geometry_.Metrics().PitchHeight - 1) / geometry_.Metrics().PitchHeight + 1);
        if (icache_->Capacity() < std::max(imageCacheSize_, fit)) icache_->SetCapacity(std::max(imageCacheSize_, fit));
    }
    // Rectangle by rectangle with a plain clip: a clip region of many rectangles would slow
    // every drawing operation, and arriving thumbnails make regions of scattered cells.
    for (const QRect& area : region) {
        painter.setClipRect(area);
        painter.fillRect(area, BackgroundColor());
        if (geometry_.Shown().empty()) continue;
        const TOVImageInfo& first = *At(geometry_.Shown().front());
        const int columns = std::max(1, geometry_.Metrics().Columns);
        const int top = area.top() + geometry_.Y() - first.Top, bottom = area.bottom() + geometry_.Y() - first.Top;
        const int firstRow = std::max(0, top / geometry_.Metrics().PitchHeight - (top < 0 ? 1 : 0));
        const int lastRow = bottom / geometry_.Metrics().PitchHeight;
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < columns; ++column) {
                const size_t slot = size_t(row) * size_t(columns) + size_t(column);
                if (slot >= geometry_.Shown().size()) break;
                const int index = geometry_.Shown()[slot];
                TOVImageInfo& e = *At(index);
                const QRect cell(e.Left - geometry_.X(), e.Top - geometry_.Y(), geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight);
                if (!area.intersects(cell.adjusted(-SelectionWidth, -SelectionWidth, SelectionWidth + 1, SelectionWidth + 1)))
                    continue;
                if (loads_.PoolSize() == 0 && NeedsLoad(e)) LoadEntryNow(index);
                PaintCell(painter, index, false);
            }
        }
    }
    painter.setClipRegion(region);
    if (geometry_.Params().Style == ovmsColumns) PaintHeader(painter);
    if (input_->RubberBandShown() && !(MultiSelectionOptions & ovmoHideSelectionRect)) {
        const QRect band = RubberBandRect();
        QColor fill(125, 162, 206);
        fill.setAlpha(128);
        painter.fillRect(band, fill);
        painter.setPen(QColor(125, 162, 206));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
    painter.end();
    if (loadsDirty_) RefreshLoadRequests();
    TrimDisplayCache();
    AfterEvent(ovaePaint);
}

void TOVCustomMView::PaintCell(QPainter& painter, int index, bool) {
    TOVImageInfo& e = *At(index);
    const TOVMLayoutMetrics& m = geometry_.Metrics();
    const QRect cell(e.Left - geometry_.X(), e.Top - geometry_.Y(), m.CellWidth, m.CellHeight);
    const bool selected = IsSelected(index);
    const TCellLook look = CellLook(e, index, selected);
    const std::array<std::string, 3> texts = CellTexts(index);
    const QRect backgroundRect = CellBackground(cell, texts);
    painter.fillRect(backgroundRect.adjusted(0, 0, 1, 1), look.background);
    PaintCellPicture(painter, e, cell);
    // The texts (their rectangles are kept for the in-place editor).
    textRects_.BeginCell(e.EntryId);
    if (geometry_.Params().TextDisplay) PaintCellTexts(painter, cell, texts, selected);
    textRects_.EndCell();
    // The frame: nested 1-pixel rectangles growing outward from the cell edge.
    if (look.frameWidth >= 1 && look.frameColor.isValid()) {
        painter.setPen(look.frameColor);
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < look.frameWidth; ++i) painter.drawRect(backgroundRect.adjusted(-i, -i, i, i));
    }
}

TOVCustomMView::TCellLook TOVCustomMView::CellLook(const TOVImageInfo& e, int index, bool selected) const {
    const TOVMLayoutParams& params = geometry_.Params();
    const bool showSelection = isEnabled() && (hasFocus() || !HideSelectionOnDefocus);
    TCellLook look;
    if (params.Options & ovtxFillWithImgBackground)
        look.background = QColor(int(e.BackgroundColor & 0xFF), int((e.BackgroundColor >> 8) & 0xFF), int((e.BackgroundColor >> 16) & 0xFF));
    else if (ThumbnailsBackgroundHover.isValid() && index == input_->HoverIndex() && params.DisplayMode == mdGrid &&
             !(selected && showSelection))
        look.background = ThumbnailsBackgroundHover;
    else if (selected)
        look.background = showSelection ? ThumbnailsBackgroundSelected : palette().color(QPalette::Light);
    else
        look.background = ThumbnailsBackground.isValid() ? ThumbnailsBackground : BackgroundColor();
    look.frameWidth = selected && SelectionWidth >= 0 ? SelectionWidth : ThumbnailsBorderWidth;
    if (params.DisplayMode == mdSingle) look.frameWidth = 0;
    if (!isEnabled() || (HideSelectionOnDefocus && !hasFocus()))
        look.frameColor = palette().color(QPalette::Dark);
    else if (selected)
        look.frameColor = SelectionColor;
    else
        look.frameColor = ThumbnailsBorderColor.isValid() ? ThumbnailsBorderColor : palette().color(QPalette::Button);
    return look;
}

// The cell's texts by position; the file names style shows one, in the bottom line.
std::array<std::string, 3> TOVCustomMView::CellTexts(int index) {
    std::array<std::string, 3> texts;
    for (int p = 0; p < 3; ++p) texts[size_t(p)] = EntryText(index, TOVMTextPos(p));
    if (geometry_.Params().Style == ovmsFilenames) {
        if (texts[ovmtpBottom].empty()) texts[ovmtpBottom] = !texts[ovmtpTop].empty() ? texts[ovmtpTop] : texts[ovmtpInfo];
        texts[ovmtpTop].clear();
        texts[ovmtpInfo].clear();
    }
    return texts;
}

// In the list styles without borders, the background ends after the longest text.
QRect TOVCustomMView::CellBackground(const QRect& cell, const std::array<std::string, 3>& texts) const {
    const TOVMLayoutParams& params = geometry_.Params();
    QRect backgroundRect = cell;
    if ((params.Style == ovmsFlatAndWide || params.Style == ovmsFilenames) && ThumbnailsBorderWidth == 0) {
        int longest = 0;
        for (int p = 0; p < 3; ++p)
            if (!texts[size_t(p)].empty())
                longest = std::max(longest, QFontMetrics(fonts_[size_t(p)]).horizontalAdvance(QString::fromStdString(texts[size_t(p)])));
        const int right = geometry_.Metrics().BaseWidth + params.TextMargin + longest + geometry_.Metrics().GapRight;
        if (longest >= 1 && right < cell.width()) backgroundRect.setWidth(right);
    }
    return backgroundRect;
}

void TOVCustomMView::PaintCellPicture(QPainter& painter, TOVImageInfo& e, const QRect& cell) {
    const TOVMLayoutMetrics& m = geometry_.Metrics();
    const int boxWidth = std::max(1, m.CellWidth - m.TextArea - m.GapLeft - m.GapRight);
    const int boxHeight = std::max(1, m.CellHeight - m.GapTop - m.GapBottom);
    const QRect box(cell.left() + m.GapLeft, cell.top() + m.GapTop, boxWidth, boxHeight);
    QImage picture;
    const bool onlyIcons = (geometry_.Params().Options & ovtxOnlyShowIcons) != 0;
    if (!onlyIcons && e.Kind == kEntryImage) picture = DisplayImageFor(e, boxWidth, boxHeight);
    if (picture.isNull()) {
        const bool pending = e.Kind == kEntryImage && !onlyIcons;
        picture = IconFor(e, boxWidth, boxHeight, pending);
        if (e.Locked && !picture.isNull()) picture = WithLock(picture);
    }
    if (picture.isNull()) return;
    const QRect pictureRect(box.left() + (boxWidth - picture.width()) / 2, box.top() + (boxHeight - picture.height()) / 2,
                            picture.width(), picture.height());
    painter.drawImage(pictureRect.topLeft(), picture);
    if (ThumbnailsInternalBorder && !pictureRect.isEmpty() && (e.Kind == kEntryImage || e.Kind == kEntrySupplied)) {
        painter.setPen(ThumbnailsInternalBorderColor);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(pictureRect.adjusted(-1, -1, 0, 0));
    }
}

void TOVCustomMView::PaintCellTexts(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts, bool selected) {
    QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    if (selected && SelectedFontColor.isValid()) color = SelectedFontColor;
    painter.setPen(color);
    if (!HasTextArea(geometry_.Params().Style)) PaintTextsAroundPicture(painter, cell, texts, selected);
    else if (geometry_.Params().Style == ovmsColumns) PaintTextColumns(painter, cell, texts, selected);
    else PaintTextsBesidePicture(painter, cell, texts, selected);
}

// Above and below the picture, centred.
void TOVCustomMView::PaintTextsAroundPicture(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts,
                                             bool selected) {
    const int margin = geometry_.Params().TextMargin;
    const int available = cell.width() - 2 * margin - 2;
    auto place = [&](TOVMTextPos p, int y) {
        const std::string& text = texts[p];
        if (text.empty() || available <= 0) return;
        const QFontMetrics fm(fonts_[p]);
        DrawOneText(painter, text, p, QRect(cell.left() + 1 + margin, y, available, fm.height()),
                    Qt::AlignHCenter | Qt::AlignTop, selected);
    };
    place(ovmtpTop, cell.top() + margin);
    place(ovmtpInfo, cell.bottom() + 1 - geometry_.Metrics().GapBottom);
    place(ovmtpBottom, cell.bottom() + 1 - QFontMetrics(fonts_[ovmtpBottom]).height() - margin - 1);
}

void TOVCustomMView::PaintTextColumns(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts,
                                      bool selected) {
    const int margin = geometry_.Params().TextMargin;
    const std::array<int, 3> widths = ColumnWidths();
    int x = cell.left() + geometry_.Metrics().BaseWidth;
    bool first = true;
    for (TOVMTextPos p : {ovmtpTop, ovmtpBottom, ovmtpInfo}) {
        const int w = widths[p];
        if (w <= 0) continue;
        const int inset = first ? margin : 0;
        if (!texts[p].empty())
            DrawOneText(painter, texts[p], p, QRect(x + inset, cell.top(), w - margin - inset, cell.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, selected);
        x += w;
        first = false;
    }
}

// Beside the picture, in three lines; a text too high for its line tries two lines, then one.
void TOVCustomMView::PaintTextsBesidePicture(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts,
                                             bool selected) {
    const int margin = geometry_.Params().TextMargin;
    const int x = cell.left() + geometry_.Metrics().BaseWidth + margin;
    const int available = geometry_.Metrics().TextArea - 2 * margin;
    const bool onlyBottom = texts[ovmtpTop].empty() && texts[ovmtpInfo].empty();
    if (onlyBottom && !texts[ovmtpBottom].empty()) {
        DrawOneText(painter, texts[ovmtpBottom], ovmtpBottom, QRect(x, cell.top(), available, cell.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, selected);
        return;
    }
    const int areaHeight = cell.height() - 2 * margin;
    bool drawn = false;
    for (auto [p, line] : {std::pair{ovmtpTop, 0}, std::pair{ovmtpInfo, 1}, std::pair{ovmtpBottom, 2}}) {
        if (texts[p].empty()) continue;
        const int textHeight = QFontMetrics(fonts_[p]).height();
        int lines = 3, at = line;
        while (lines > 1 && areaHeight / lines < textHeight && p != ovmtpBottom) {
            --lines;
            at = std::min(at, lines - 1);
        }
        const int lineHeight = areaHeight / lines;
        if (lineHeight < textHeight && drawn) continue;
        const int y = lineHeight < textHeight ? cell.top() + margin : cell.top() + margin + at * lineHeight;
        DrawOneText(painter, texts[p], p, QRect(x, y, available, std::max(lineHeight, textHeight)),
                    Qt::AlignLeft | Qt::AlignVCenter, selected);
        drawn = true;
    }
}

void TOVCustomMView::DrawOneText(QPainter& painter, const std::string& text, TOVMTextPos position, const QRect& where,
                                 int flags, bool) {
    if (where.width() <= 0) return;
    const QRgb colour = painter.pen().color().rgba();
    // The shortened text is drawn once into a small picture kept with the cell while its text,
    // width and colour stay; repaints copy it.
    const QImage& shown = textRects_.Shown(position, text, where.width(), colour, [&] {
        const QFontMetrics fm(fonts_[position]);
        const QString cut = TruncatedText(QString::fromStdString(text), where.width(), fm, TruncSide);
        if (cut.isEmpty()) return QImage();
        QImage image(std::max(1, fm.horizontalAdvance(cut)), std::max(1, fm.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter textPainter(&image);
        textPainter.setFont(fonts_[position]);
        textPainter.setPen(QColor::fromRgba(colour));
        // On the label font's own baseline: a rectangle would put it below the tallest fallback
        // font's ascent (Noto CJK's is far taller), and cut the foot of ideographs off.
        textPainter.drawText(QPointF(0, fm.ascent()), cut);
        textPainter.end();  // before the picture leaves this scope
        return image;
    });
    if (shown.isNull()) return;  // not even one character fits
    int x = where.left();
    if (flags & Qt::AlignHCenter) x += (where.width() - shown.width()) / 2;
    int y = where.top();
    if (flags & Qt::AlignVCenter) y += (where.height() - shown.height()) / 2;
    painter.drawImage(x, y, shown);
    textRects_.Placed(position, QRect(x, y, shown.width(), shown.height()));
}

QImage TOVCustomMView::DisplayImageFor(TOVImageInfo& e, int boxWidth, int boxHeight) {
    if (e.CachedImage != kNoStoreHandle) {
        QImage cached = icache_->Image(e.CachedImage);
        if (!cached.isNull()) return cached;
        cacheOwners_.erase(e.CachedImage);
        icache_->Delete(e.CachedImage);
        e.CachedImage = kNoStoreHandle;
    }
    if (e.Image == kNoStoreHandle) return {};
    QImage copy;
    TOVVirtualImageList& store = model_.List().Store();
    store.WithBitmap(e.Image, [&](const TOVBitmap& bitmap) {
        const QSize size = FitSize(bitmap.Width(), bitmap.Height(), boxWidth, boxHeight,
                                   (geometry_.Params().Options & ovtxStretchSmallImages) != 0);
        copy = MakeDisplayCopy(bitmap, size, ThumbnailDisplayFilter, EnableAlphaChannel);
    });
    if (copy.isNull()) return {};
    e.CachedImage = icache_->AddImage(copy, e.FileName.empty() ? std::to_string(e.EntryId) + "/" : e.FileName);
    if (e.CachedImage != kNoStoreHandle) {
        cacheOwners_[e.CachedImage] = &e;
        // The cell-size copy is all that is drawn from now on; the picture can be loaded again.
        if (StoreType == ovtFastThumb && (e.LoadPending || e.ID >= 0)) model_.List().FreeImage(e);
    }
    return copy;
}

void TOVCustomMView::StoreDisplayCopy(TOVImageInfo& e, const TOVBitmap& picture, const QImage& display) {
    const int boxWidth = std::max(1, geometry_.Metrics().CellWidth - geometry_.Metrics().TextArea - geometry_.Metrics().GapLeft - geometry_.Metrics().GapRight);
    const int boxHeight = std::max(1, geometry_.Metrics().CellHeight - geometry_.Metrics().GapTop - geometry_.Metrics().GapBottom);
    QSize size = FitSize(picture.Width(), picture.Height(), boxWidth, boxHeight,
                         (geometry_.Params().Options & ovtxStretchSmallImages) != 0);
    // The engine fitted the picture to this box already (its rounding may differ by a pixel):
    // then it is only converted, never scaled again.
    if (picture.Width() <= boxWidth && picture.Height() <= boxHeight &&
        (std::abs(picture.Width() - size.width()) <= 1 && std::abs(picture.Height() - size.height()) <= 1))
        size = QSize(picture.Width(), picture.Height());
    const bool ready = !display.isNull() && display.size() == size && EnableAlphaChannel;
    StoreDisplayImage(e, ready ? display : MakeDisplayCopy(picture, size, ThumbnailDisplayFilter, EnableAlphaChannel));
}

void TOVCustomMView::StoreDisplayImage(TOVImageInfo& e, const QImage& copy) {
    if (copy.isNull()) return;
    if (e.CachedImage != kNoStoreHandle) {
        cacheOwners_.erase(e.CachedImage);
        icache_->Delete(e.CachedImage);
    }
    e.CachedImage = icache_->AddImage(copy, e.FileName.empty() ? std::to_string(e.EntryId) + "/" : e.FileName);
    if (e.CachedImage != kNoStoreHandle) cacheOwners_[e.CachedImage] = &e;
}

QImage TOVCustomMView::IconFor(TOVImageInfo& e, int boxWidth, int boxHeight, bool pending) {
    const int size = std::max(1, std::min(boxWidth, boxHeight));
    const bool folder = e.Kind == kEntryFolder || e.Kind == kEntryStockFolder;
    if (folder) {
        if (folderIcon_.width() != size) folderIcon_ = FolderIcon(size);
        return folderIcon_;
    }
    const uint32_t o = geometry_.Params().Options;
    if (pending) {
        if ((o & ovtxEnableInternalIcons) && (!(o & ovtxShowIconWhileLoading) || e.FileName.empty()))
            return FitIcon(BlankDocumentImage(), boxWidth, boxHeight);
        if (!(o & ovtxShowIconWhileLoading) || e.FileName.empty()) return {};
    }
    const char* suffix = pending ? "~F" : "~I";
    const std::string name = WithoutFrameSuffix(e.FileName);
    // What a listing found (an archive's item, a file on disk) has its type's icon, unasked. An
    // entry the fill made knows its catalogue: no path is split for it at each paint.
    const bool listed = e.OnDisk || e.ArchiveSlot != 0 || IsArchivePath(name, true);
    const bool exists = listed || (!name.empty() && QFileInfo::exists(QString::fromStdString(name)));
    if ((listed || (o & ovtxShowIconForUnknownFormat)) && exists) {
        const std::string key = IconCacheKey(name, suffix) + "@" + std::to_string(size);
        QImage icon = icons_.Find(key);
        if (icon.isNull()) {
            icon = FileTypeIcon(name, size);
            icons_.Add(key, icon);
        }
        return icon;
    }
    if (o & ovtxEnableInternalIcons) {
        const QImage& built = (o & ovtxShowIconForUnknownFormat) || !exists ? BrokenPictureImage() : BlankDocumentImage();
        return built.scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return QuestionImage(boxWidth, boxHeight);
}

void TOVCustomMView::PaintHeader(QPainter& painter) {
    const int height = HeaderHeight();
    const QRect header(0, 0, viewport()->width(), height);
    painter.fillRect(header, BackgroundColor());
    const std::array<int, 3> widths = ColumnWidths();
    int x = geometry_.Metrics().MarginX + geometry_.Metrics().BaseWidth - geometry_.X();
    bool first = true;
    painter.setPen(palette().color(QPalette::Text));
    for (TOVMTextPos p : {ovmtpTop, ovmtpBottom, ovmtpInfo}) {
        if (widths[p] <= 0) continue;
        const char* caption = "Caption";
        switch (defaultText_[p]) {
        case ovdtFilename:
        case ovdtFilenameNoExt: caption = "Filename"; break;
        case ovdtFilePath: caption = "Folder"; break;
        case ovdtImageDimensions: caption = "Dimensions"; break;
        case ovdtImageDimAndSize: caption = "Properties"; break;
        case ovdtFileSize: caption = "Size"; break;
        case ovdtFileCreateDate:
        case ovdtFileCreateDateTime:
        case ovdtFileCreateDateAndSize: caption = "Date Created"; break;
        case ovdtFileEditDate:
        case ovdtFileEditDateTime:
        case ovdtFileEditDateAndSize: caption = "Date Modified"; break;
        case ovdtFileType:
        case ovdtFileExt: caption = "Type"; break;
        default: break;
        }
        std::string text = caption;
        if (OnGetText) OnGetText(*this, -1, p, text);
        const int inset = first ? geometry_.Params().TextMargin : 0;
        const QFont saved = fonts_[p];
        fonts_[p] = fonts_[ovmtpInfo];
        DrawOneText(painter, text, p, QRect(x + inset, 0, widths[p] - geometry_.Params().TextMargin - inset, height),
                    Qt::AlignLeft | Qt::AlignVCenter, false);
        fonts_[p] = saved;
        x += widths[p];
        first = false;
        // Each column ends in a visible edge, the one that is dragged to resize it.
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(x - 1, 3, x - 1, height - 4);
        painter.setPen(palette().color(QPalette::Text));
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height - 1, header.right(), height - 1);
}

void TOVCustomMView::TrimDisplayCache() {
    if (icache_->LiveBytes() <= DisplayCacheLimit) return;
    const QRect near(geometry_.X() - viewport()->width(), geometry_.Y() - viewport()->height(), 3 * viewport()->width(),
                     3 * viewport()->height());
    for (TOVStoreHandle handle : icache_->LeastRecentlyUsed()) {
        if (icache_->LiveBytes() <= DisplayCacheLimit * 3 / 4) break;
        const auto owner = cacheOwners_.find(handle);
        if (owner != cacheOwners_.end()) {
            TOVImageInfo& e = *owner->second;
            if (QRect(e.Left, e.Top, geometry_.Metrics().CellWidth, geometry_.Metrics().CellHeight).intersects(near)) continue;
            e.CachedImage = kNoStoreHandle;
            cacheOwners_.erase(owner);
        }
        icache_->Delete(handle);
    }
}
