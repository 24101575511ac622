/*
 * Paints one cell of the thumbnail view and the column header. PaintCell takes colours and frame
 * width from Frame and the three texts from CellTexts, fills the background, and draws the picture
 * or an icon, then the texts, then the frame. Texts are laid out around the picture, in columns,
 * or beside it, depending on the style. Each text is rendered once into a small image held by
 * texts_, which also records where it was placed between BeginCell and EndCell. File icons come
 * from icons_, and one folder icon is kept for the current size.
 */
#include "mview/mview_cell_painter.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <algorithm>

#include "archive/archive_path.h"
#include "mview/mview_layout.h"

namespace {

// A padlock in the icon's lower right corner: the picture wants its archive's password.
QImage WithLock(const QImage& icon) {
    // Works on a premultiplied copy, so the original icon is untouched. side is two fifths of the
    // shorter edge but at least 10; for example, 96 x 96 gives 38. The body is 0.9 x 0.58 of side
    // near the lower right, and the arc (angles in sixteenths of a degree) is the upper half of an
    // ellipse above it.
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

// An icon that already fits is returned as it is, so small icons are never enlarged; larger ones
// shrink with their aspect ratio kept.
QImage FitIcon(const QImage& icon, int boxWidth, int boxHeight) {
    if (icon.width() <= boxWidth && icon.height() <= boxHeight) return icon;
    return icon.scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Gives the default caption for a column's text kind, which PaintHeader passes to the host's
// PainterText. Variants of one kind share a caption, and unlisted kinds get "Caption".
const char* HeaderCaption(TOVOvantaMViewDefaultText kind) {
    switch (kind) {
    case ovdtFilename:
    case ovdtFilenameNoExt: return "Filename";
    case ovdtFilePath: return "Folder";
    case ovdtImageDimensions: return "Dimensions";
    case ovdtImageDimAndSize: return "Properties";
    case ovdtFileSize: return "Size";
    case ovdtFileCreateDate:
    case ovdtFileCreateDateTime:
    case ovdtFileCreateDateAndSize: return "Date Created";
    case ovdtFileEditDate:
    case ovdtFileEditDateTime:
    case ovdtFileEditDateAndSize: return "Date Modified";
    case ovdtFileType:
    case ovdtFileExt: return "Type";
    default: return "Caption";
    }
}

}  // namespace

void TOVMCellPainter::PaintCell(QPainter& painter, int index, TOVImageInfo& e, bool selected) {
    const TOVMLayoutMetrics& m = geometry_.Metrics();
    // The cell's place on screen is its layout position minus the scroll offset.
    const QRect cell(e.Left - geometry_.X(), e.Top - geometry_.Y(), m.CellWidth, m.CellHeight);
    const TCellFrame frame = Frame(e, index, selected);
    const std::array<std::string, 3> texts = CellTexts(index);
    const QRect backgroundRect = CellBackground(cell, texts);
    // The fill is one pixel wider and taller because a 1-pixel outline from drawRect reaches one
    // pixel past the right and bottom of its rectangle, and the frame must sit on the fill.
    painter.fillRect(backgroundRect.adjusted(0, 0, 1, 1), frame.background);
    PaintPicture(painter, e, cell);
    // The texts (their rectangles are kept for the in-place editor).
    texts_.BeginCell(e.EntryId);
    if (geometry_.Params().TextDisplay) PaintTexts(painter, cell, texts, selected);
    texts_.EndCell();
    // The frame: nested 1-pixel rectangles growing outward from the cell edge.
    if (frame.frameWidth >= 1 && frame.frameColor.isValid()) {
        painter.setPen(frame.frameColor);
        painter.setBrush(Qt::NoBrush);
        // Rectangle i is the background grown by i pixels on each side, so a width of 3 draws the
        // edge and two rings outside it.
        for (int i = 0; i < frame.frameWidth; ++i) painter.drawRect(backgroundRect.adjusted(-i, -i, i, i));
    }
}

// The background is chosen in this order: the entry's own colour when the option asks for it; the
// hover colour, in grid mode only and not over a shown selection; the selected or unfocused
// colour; then the cell colour or the view background. The stored colour keeps red in its low
// byte, so 0x3366CC reads as red 0xCC, green 0x66, blue 0x33.
TOVMCellPainter::TCellFrame TOVMCellPainter::Frame(const TOVImageInfo& e, int index, bool selected) const {
    const TOVMLayoutParams& params = geometry_.Params();
    TCellFrame frame;
    if (params.Options & ovtxFillWithImgBackground)
        frame.background = QColor(int(e.BackgroundColor & 0xFF), int((e.BackgroundColor >> 8) & 0xFF), int((e.BackgroundColor >> 16) & 0xFF));
    else if (look_.HoverBackground.isValid() && index == look_.HoverIndex && params.DisplayMode == mdGrid &&
             !(selected && look_.ShowSelection))
        frame.background = look_.HoverBackground;
    else if (selected)
        frame.background = look_.ShowSelection ? look_.SelectedBackground : look_.UnfocusedBackground;
    else
        frame.background = look_.CellBackground.isValid() ? look_.CellBackground : look_.Background;
    // A selected cell uses SelectionWidth when that is zero or more, and BorderWidth when it is
    // negative. The single mode never draws a frame.
    frame.frameWidth = selected && look_.SelectionWidth >= 0 ? look_.SelectionWidth : look_.BorderWidth;
    if (params.DisplayMode == mdSingle) frame.frameWidth = 0;
    if (look_.DimFrames)
        frame.frameColor = look_.DisabledFrameColor;
    else if (selected)
        frame.frameColor = look_.SelectionColor;
    else
        frame.frameColor = look_.BorderColor;
    return frame;
}

// The cell's texts by position; the file names style shows one, in the bottom line.
std::array<std::string, 3> TOVMCellPainter::CellTexts(int index) {
    std::array<std::string, 3> texts;
    for (int p = 0; p < 3; ++p) texts[size_t(p)] = host_.PainterText(index, TOVMTextPos(p), {});
    if (geometry_.Params().Style == ovmsFilenames) {
        if (texts[ovmtpBottom].empty()) texts[ovmtpBottom] = !texts[ovmtpTop].empty() ? texts[ovmtpTop] : texts[ovmtpInfo];
        texts[ovmtpTop].clear();
        texts[ovmtpInfo].clear();
    }
    return texts;
}

// In the list styles without borders, the background ends after the longest text.
QRect TOVMCellPainter::CellBackground(const QRect& cell, const std::array<std::string, 3>& texts) const {
    // Only the flat-and-wide and file names styles without a border shrink the background. With
    // BaseWidth 40, margin 4, a widest text of 120 and right gap 3, the background ends at 167;
    // that width is used only when some text has width and 167 is less than the cell's width.
    const TOVMLayoutParams& params = geometry_.Params();
    QRect backgroundRect = cell;
    if ((params.Style == ovmsFlatAndWide || params.Style == ovmsFilenames) && look_.BorderWidth == 0) {
        int longest = 0;
        for (int p = 0; p < 3; ++p)
            if (!texts[size_t(p)].empty())
                longest = std::max(longest, QFontMetrics(fonts_[size_t(p)]).horizontalAdvance(QString::fromStdString(texts[size_t(p)])));
        const int right = geometry_.Metrics().BaseWidth + params.TextMargin + longest + geometry_.Metrics().GapRight;
        if (longest >= 1 && right < cell.width()) backgroundRect.setWidth(right);
    }
    return backgroundRect;
}

// The picture box is the cell less its gaps and the text area, each side clamped to 1. The host is
// asked only for image entries when icons-only is off. A null result, or any other kind, goes to
// IconFor, with pending set for images. The padlock is added only to icons, never to host
// pictures.
void TOVMCellPainter::PaintPicture(QPainter& painter, TOVImageInfo& e, const QRect& cell) {
    const TOVMLayoutMetrics& m = geometry_.Metrics();
    const int boxWidth = std::max(1, m.CellWidth - m.TextArea - m.GapLeft - m.GapRight);
    const int boxHeight = std::max(1, m.CellHeight - m.GapTop - m.GapBottom);
    const QRect box(cell.left() + m.GapLeft, cell.top() + m.GapTop, boxWidth, boxHeight);
    QImage picture;
    const bool onlyIcons = (geometry_.Params().Options & ovtxOnlyShowIcons) != 0;
    if (!onlyIcons && e.Kind == kEntryImage) picture = host_.PainterPicture(e, boxWidth, boxHeight);
    if (picture.isNull()) {
        const bool pending = e.Kind == kEntryImage && !onlyIcons;
        picture = IconFor(e, boxWidth, boxHeight, pending);
        if (e.Locked && !picture.isNull()) picture = WithLock(picture);
    }
    if (picture.isNull()) return;
    // Centred with integer halves: a 60 x 40 picture in a 100 x 80 box is drawn 20 pixels in from
    // the left and 20 down.
    const QRect pictureRect(box.left() + (boxWidth - picture.width()) / 2, box.top() + (boxHeight - picture.height()) / 2,
                            picture.width(), picture.height());
    painter.drawImage(pictureRect.topLeft(), picture);
    // With its top and left moved out by one, the outline encloses the picture on all four sides.
    // Only image and supplied pictures get it; icons do not.
    if (look_.InternalBorder && !pictureRect.isEmpty() && (e.Kind == kEntryImage || e.Kind == kEntrySupplied)) {
        painter.setPen(look_.InternalBorderColor);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(pictureRect.adjusted(-1, -1, 0, 0));
    }
}

void TOVMCellPainter::PaintTexts(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts, bool selected) {
    // DrawOneText reads this pen's colour as the text colour, so the pen is set before any of the
    // layouts run.
    painter.setPen(selected && look_.SelectedTextColor.isValid() ? look_.SelectedTextColor : look_.TextColor);
    if (!HasTextArea(geometry_.Params().Style)) PaintTextsAroundPicture(painter, cell, texts);
    else if (geometry_.Params().Style == ovmsColumns) PaintTextColumns(painter, cell, texts);
    else PaintTextsBesidePicture(painter, cell, texts);
}

// Above and below the picture, centred.
void TOVMCellPainter::PaintTextsAroundPicture(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts) {
    // available leaves the margin plus one pixel on each side; a 120-pixel cell with margin 4
    // leaves 110. The top text starts at the margin, the info text starts where the bottom gap
    // begins, and the bottom text ends a margin and one pixel above the cell's bottom.
    const int margin = geometry_.Params().TextMargin;
    const int available = cell.width() - 2 * margin - 2;
    auto place = [&](TOVMTextPos p, int y) {
        const std::string& text = texts[p];
        if (text.empty() || available <= 0) return;
        const QFontMetrics fm(fonts_[p]);
        DrawOneText(painter, text, fonts_[p], p, QRect(cell.left() + 1 + margin, y, available, fm.height()),
                    Qt::AlignHCenter | Qt::AlignTop);
    };
    place(ovmtpTop, cell.top() + margin);
    place(ovmtpInfo, cell.bottom() + 1 - geometry_.Metrics().GapBottom);
    place(ovmtpBottom, cell.bottom() + 1 - QFontMetrics(fonts_[ovmtpBottom]).height() - margin - 1);
}

// Columns run in the order top, bottom, info after the picture column, each ColumnWidths wide; a
// column of width zero or less is skipped without advancing. Only the first column of positive
// width is inset by the margin, and every column leaves the margin free on its right.
void TOVMCellPainter::PaintTextColumns(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts) {
    const int margin = geometry_.Params().TextMargin;
    int x = cell.left() + geometry_.Metrics().BaseWidth;
    bool first = true;
    for (TOVMTextPos p : {ovmtpTop, ovmtpBottom, ovmtpInfo}) {
        const int w = look_.ColumnWidths[p];
        if (w <= 0) continue;
        const int inset = first ? margin : 0;
        if (!texts[p].empty())
            DrawOneText(painter, texts[p], fonts_[p], p, QRect(x + inset, cell.top(), w - margin - inset, cell.height()),
                        Qt::AlignLeft | Qt::AlignVCenter);
        x += w;
        first = false;
    }
}

// Beside the picture, in three lines; a text too high for its line tries two lines, then one.
void TOVMCellPainter::PaintTextsBesidePicture(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts) {
    const int margin = geometry_.Params().TextMargin;
    const int x = cell.left() + geometry_.Metrics().BaseWidth + margin;
    const int available = geometry_.Metrics().TextArea - 2 * margin;
    const bool onlyBottom = texts[ovmtpTop].empty() && texts[ovmtpInfo].empty();
    if (onlyBottom && !texts[ovmtpBottom].empty()) {
        DrawOneText(painter, texts[ovmtpBottom], fonts_[ovmtpBottom], ovmtpBottom, QRect(x, cell.top(), available, cell.height()),
                    Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    const int areaHeight = cell.height() - 2 * margin;
    bool drawn = false;
    for (auto [p, line] : {std::pair{ovmtpTop, 0}, std::pair{ovmtpInfo, 1}, std::pair{ovmtpBottom, 2}}) {
        if (texts[p].empty()) continue;
        const int textHeight = QFontMetrics(fonts_[p]).height();
        int lines = 3, at = line;
        // The bottom text never reduces its line count.
        while (lines > 1 && areaHeight / lines < textHeight && p != ovmtpBottom) {
            --lines;
            at = std::min(at, lines - 1);
        }
        const int lineHeight = areaHeight / lines;
        // A text that still overflows its line is skipped when something was already drawn. When
        // nothing was, it is drawn from the top of the area at its own height.
        if (lineHeight < textHeight && drawn) continue;
        const int y = lineHeight < textHeight ? cell.top() + margin : cell.top() + margin + at * lineHeight;
        DrawOneText(painter, texts[p], fonts_[p], p, QRect(x, y, available, std::max(lineHeight, textHeight)),
                    Qt::AlignLeft | Qt::AlignVCenter);
        drawn = true;
    }
}

void TOVMCellPainter::DrawOneText(QPainter& painter, const std::string& text, const QFont& font, TOVMTextPos position,
                                  const QRect& where, int flags) {
    // A width of zero or less draws nothing.
    if (where.width() <= 0) return;
    const QRgb colour = painter.pen().color().rgba();
    // The shortened text is drawn once into a small picture kept with the cell while its text,
    // width and colour stay; repaints copy it.
    const QImage& shown = texts_.Shown(position, text, where.width(), colour, [&] {
        const QFontMetrics fm(font);
        const QString cut = TruncatedText(QString::fromStdString(text), where.width(), fm, look_.TruncSide);
        if (cut.isEmpty()) return QImage();
        QImage image(std::max(1, fm.horizontalAdvance(cut)), std::max(1, fm.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter textPainter(&image);
        textPainter.setFont(font);
        textPainter.setPen(QColor::fromRgba(colour));
        // On the label font's own baseline: a rectangle would put it below the tallest fallback
        // font's ascent (Noto CJK's is far taller), and cut the foot of ideographs off.
        textPainter.drawText(QPointF(0, fm.ascent()), cut);
        textPainter.end();  // before the picture leaves this scope
        return image;
    });
    if (shown.isNull()) return;  // not even one character fits
    // The cached image is exactly as wide and tall as the cut text, so alignment uses the leftover
    // space: a 50-pixel text centred in 110 starts 30 pixels in.
    int x = where.left();
    if (flags & Qt::AlignHCenter) x += (where.width() - shown.width()) / 2;
    int y = where.top();
    if (flags & Qt::AlignVCenter) y += (where.height() - shown.height()) / 2;
    painter.drawImage(x, y, shown);
    texts_.Placed(position, QRect(x, y, shown.width(), shown.height()));
}

// Folders use folderIcon_, which is rebuilt only when the size changes; size is the box's shorter
// side, at least 1. For a pending picture with internal icons on, the blank document shows unless
// icons while loading is on and there is a file name. Without internal icons, nothing is drawn
// unless both of those hold.
QImage TOVMCellPainter::IconFor(TOVImageInfo& e, int boxWidth, int boxHeight, bool pending) {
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
    // The suffix keeps the pending and loaded icons apart. The size is appended to the key, so
    // ".JPG~I@96" is one key.
    const char* suffix = pending ? "~F" : "~I";
    const std::string name = WithoutFrameSuffix(e.FileName);
    // What a listing found (an archive's item, a file on disk) has its type's icon, unasked. An
    // entry the fill made knows its catalogue: no path is split for it at each paint.
    const bool listed = e.OnDisk || e.ArchiveSlot != 0 || IsArchivePath(name, true);
    // Only entries that no listing found are checked on disk, which is one file system call at
    // each paint.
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
        // With internal icons on, a missing file, or any file when unknown formats get icons,
        // shows the broken picture; otherwise the blank document shows. Either is scaled to the
        // box, enlarged if needed.
        const QImage& built = (o & ovtxShowIconForUnknownFormat) || !exists ? BrokenPictureImage() : BlankDocumentImage();
        return built.scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Without internal icons, the last resort is a question mark filling the box.
    return QuestionImage(boxWidth, boxHeight);
}

// Columns follow the same order and widths as PaintTextColumns. They start after the margin and
// the picture column and are shifted by the horizontal scroll, so the header lines up with the
// cells. Every caption uses the info line's font and is requested with index -1 and the kind's
// default caption.
void TOVMCellPainter::PaintHeader(QPainter& painter, int width, int height) {
    const QRect header(0, 0, width, height);
    painter.fillRect(header, look_.Background);
    int x = geometry_.Metrics().MarginX + geometry_.Metrics().BaseWidth - geometry_.X();
    bool first = true;
    painter.setPen(look_.HeaderTextColor);
    for (TOVMTextPos p : {ovmtpTop, ovmtpBottom, ovmtpInfo}) {
        const int w = look_.ColumnWidths[p];
        if (w <= 0) continue;
        const std::string text = host_.PainterText(-1, p, HeaderCaption(look_.Columns[p]));
        const int inset = first ? geometry_.Params().TextMargin : 0;
        DrawOneText(painter, text, fonts_[ovmtpInfo], p, QRect(x + inset, 0, w - geometry_.Params().TextMargin - inset, height),
                    Qt::AlignLeft | Qt::AlignVCenter);
        x += w;
        first = false;
        // Each column ends in a visible edge, the one that is dragged to resize it.
        painter.setPen(look_.HeaderLineColor);
        // The edge is drawn on the column's last pixel, inset 3 pixels at the top and 4 at the
        // bottom.
        painter.drawLine(x - 1, 3, x - 1, height - 4);
        painter.setPen(look_.HeaderTextColor);
    }
    painter.setPen(look_.HeaderLineColor);
    // A line along the header's bottom row separates it from the cells.
    painter.drawLine(0, height - 1, header.right(), height - 1);
}
