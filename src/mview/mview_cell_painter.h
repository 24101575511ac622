#pragma once
// TOVMCellPainter: draws the thumbnail view's cells and the Columns header: a cell's background,
// picture (or its icon), texts and frame, placed by the view's geometry. It owns the icons it
// scaled; the pictures and texts come from its host, the colours from the look the view hands
// it for each paint. GUI thread.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <array>
#include <string>

#include "mview/icon_images.h"
#include "mview/image_info.h"
#include "mview/mview_geometry.h"
#include "mview/mview_text_cache.h"
#include "mview/mview_texts.h"

// What the painter asks of the view.
class TOVMCellPainterHost {
public:
    // The resolved text of an entry's line (index -1: a header caption, given its default).
    virtual std::string PainterText(int index, TOVMTextPos position, const std::string& fallback) = 0;
    // The entry's display copy for a picture box of that size (null: none yet).
    virtual QImage PainterPicture(TOVImageInfo& entry, int boxWidth, int boxHeight) = 0;

protected:
    ~TOVMCellPainterHost() = default;
};

// The view's colours and state for one paint.
struct TOVMPaintLook {
    QColor Background;           // the view's
    QColor CellBackground;       // invalid: the view's
    QColor SelectedBackground;   // while the selection shows
    QColor UnfocusedBackground;  // a selected cell's while it is hidden
    QColor HoverBackground;      // invalid: none
    QColor BorderColor, SelectionColor, DisabledFrameColor;
    QColor TextColor, SelectedTextColor;  // SelectedTextColor invalid: the text colour
    QColor HeaderTextColor, HeaderLineColor;
    QColor InternalBorderColor;
    int BorderWidth = 1;
    int SelectionWidth = 1;
    bool InternalBorder = false;
    bool ShowSelection = true;  // enabled, and focused unless the selection shows anyway
    bool DimFrames = false;     // disabled, or hiding the selection without the focus
    int HoverIndex = -1;
    TOVMTruncSide TruncSide = ovmtsLeft;
    std::array<int, 3> ColumnWidths{};                     // top, bottom, info (Columns)
    std::array<TOVOvantaMViewDefaultText, 3> Columns{};  // what each column shows (header captions)
};

class TOVMCellPainter {
public:
    TOVMCellPainter(const TOVMGeometry& geometry, const std::array<QFont, 3>& fonts, TOVMTextCache& texts,
                    TOVMCellPainterHost& host)
        : geometry_(geometry), fonts_(fonts), texts_(texts), host_(host) {}

    // The colours and state of the paint that begins.
    void SetLook(const TOVMPaintLook& look) { look_ = look; }
    // Draws the entry's cell; the texts' rectangles are kept in the text cache for the editor.
    void PaintCell(QPainter& painter, int index, TOVImageInfo& entry, bool selected);
    // The Columns header across a view width wide, height high.
    void PaintHeader(QPainter& painter, int width, int height);
    // The icons scaled so far are dropped (sizes or gaps changed).
    void ForgetIcons() { icons_.Clear(); }

private:
    struct TCellFrame {
        QColor background;
        int frameWidth = 0;
        QColor frameColor;
    };
    TCellFrame Frame(const TOVImageInfo& entry, int index, bool selected) const;
    std::array<std::string, 3> CellTexts(int index);
    QRect CellBackground(const QRect& cell, const std::array<std::string, 3>& texts) const;
    void PaintPicture(QPainter& painter, TOVImageInfo& entry, const QRect& cell);
    void PaintTexts(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts, bool selected);
    void PaintTextsAroundPicture(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts);
    void PaintTextColumns(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts);
    void PaintTextsBesidePicture(QPainter& painter, const QRect& cell, const std::array<std::string, 3>& texts);
    void DrawOneText(QPainter& painter, const std::string& text, const QFont& font, TOVMTextPos position,
                     const QRect& where, int flags);
    QImage IconFor(TOVImageInfo& entry, int boxWidth, int boxHeight, bool pending);

    const TOVMGeometry& geometry_;
    const std::array<QFont, 3>& fonts_;
    TOVMTextCache& texts_;
    TOVMCellPainterHost& host_;
    TOVMPaintLook look_;  // the current paint's
    TOVCachedIconList icons_;
    QImage folderIcon_;
};
