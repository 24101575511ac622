/*
 * Turns the thumbnail view's properties and client size into pixel geometry. ComputeLayoutMetrics
 * resolves the gaps, scales the base size by zoom and DPI, and sizes the text area. It then
 * derives the box, cell, spacing, pitch, column count and offsets, each step reading the earlier
 * ones. ColumnWidthsFor and CellOrigin take those metrics back with the same parameters, to split
 * the Columns style's text area and to place one entry's cell.
 */
#include "mview/mview_layout.h"

#include <algorithm>
#include <cmath>

// Truncates toward zero: 75 at zoom 150 and DPI factor 1 gives 112, since 112.5 is cut.
int ScaledValue(int value, double zoom, double dpi) { return int(double(value) * zoom * dpi / 100.0); }

bool HasTextArea(TOVMStyle style) { return style == ovmsFlatAndWide || style == ovmsColumns || style == ovmsFilenames; }

namespace {

int FirstNonNegative(std::initializer_list<int> values) {
    for (int v : values)
        if (v >= 0) return v;
    return 0;
}

}  // namespace

TOVMLayoutMetrics ComputeLayoutMetrics(const TOVMLayoutParams& p, int clientWidth, int clientHeight, int visibleCount,
                                       int effectiveColumns) {
    TOVMLayoutMetrics m;
    // A negative gap takes the first non-negative one listed, else 0. With the defaults, GapRight
    // takes LeftGap, which is 0.
    m.GapLeft = p.LeftGap >= 0 ? p.LeftGap : FirstNonNegative({p.LeftGap, p.UpperGap, p.LeftGap, p.BottomGap, p.RightGap});
    m.GapRight = p.RightGap >= 0 ? p.RightGap : FirstNonNegative({p.LeftGap, p.UpperGap, p.LeftGap, p.BottomGap, p.RightGap});
    m.GapTop = p.UpperGap >= 0 ? p.UpperGap : FirstNonNegative({p.UpperGap, p.LeftGap, p.BottomGap, p.RightGap});
    m.GapBottom = p.BottomGap >= 0 ? p.BottomGap : FirstNonNegative({p.UpperGap, p.LeftGap, p.BottomGap, p.RightGap});
    const bool textArea = HasTextArea(p.Style);
    if (textArea) {
        // With the text beside the picture, the vertical gaps are evened out: 4 and 7 become 5 and
        // 5.
        m.GapTop = m.GapBottom = (m.GapTop + m.GapBottom) / 2;
    } else if (p.TextDisplay) {
        // The top and bottom text lines join the gaps only when the raw gap setting is at most 12;
        // the info line always joins the bottom gap.
        if (p.UpperGap <= 12) m.GapTop += p.TopLine;
        m.GapBottom += p.InfoLine;
        if (p.BottomGap <= 12) m.GapBottom += p.BottomLine;
    }

    const int baseWidth = p.ThumbWidth > 0 ? p.ThumbWidth : 50;
    // The defaults are 50 wide and three quarters of the width tall, rounded to nearest in the
    // default rounding mode, so 50 gives 38 (37.5 rounds to even).
    const int baseHeight = p.ThumbHeight > 0 ? p.ThumbHeight : int(std::nearbyint(baseWidth * 0.75));
    m.BaseWidth = ScaledValue(baseWidth, p.Zoom, p.Dpi);
    m.BaseHeight = ScaledValue(baseHeight, p.Zoom, p.Dpi);

    if (p.OuterMargin != 0)
        m.MarginX = m.MarginY = p.OuterMargin;
    else
        m.MarginX = p.HorizBorder, m.MarginY = p.VertBorder;

    const bool oneColumn = p.Style == ovmsColumns || p.ThumbWidth <= 0 || effectiveColumns == 1 ||
                           (effectiveColumns < 0 && p.GridWidth == 1);
    if (textArea) {
        const int available = clientWidth - m.BaseWidth - 2 * m.MarginX;
        int wanted;
        if (p.TextAreaOverride >= 0)
            wanted = p.TextAreaOverride;
        else if (p.Style == ovmsColumns) {
            // Any shown automatic column claims all the available width; otherwise the shown fixed
            // widths are summed, so {80,40,60} wants 180.
            bool automatic = false;
            int sum = 0;
            for (size_t i = 0; i < 3; ++i) {
                if (!p.ColumnShown[i]) continue;
                if (p.ColumnWidths[i] < 0) automatic = true;
                else sum += p.ColumnWidths[i];
            }
            wanted = automatic ? available : sum;
        } else if (oneColumn)
            wanted = available;
        else if (p.Style == ovmsFilenames)
            wanted = m.BaseHeight * 12;
        else
            wanted = m.BaseWidth * 3;
        // Cut to the available width and never below 0, which also covers an available width that
        // went negative.
        m.TextArea = std::max(0, std::min(wanted, available));
    }

    const int boxWidth = m.BaseWidth - m.GapLeft - m.GapRight;
    const int boxHeight = m.BaseHeight - m.GapTop - m.GapBottom;
    m.BoxWidth = std::max(1, boxWidth);
    m.BoxHeight = std::max(1, boxHeight);
    m.CellWidth = m.BaseWidth + m.TextArea;
    m.CellHeight = m.BaseHeight;

    // Spacing between columns: padded so the spare width is shared by the gaps.
    m.Spacing = p.HorizBorder;
    const int plainPitch = std::max(1, m.CellWidth + p.HorizBorder);
    m.AutomaticColumns = std::max(visibleCount > 0 ? 1 : 0, (clientWidth - m.MarginX) / plainPitch);
    // The spare row width is shared by the n+1 gaps. Client 1000, MarginX 4 and plainPitch 104
    // give n = 9, spare 60, and spacing 4 + 60/10 = 10. Padding needs at least a full row of
    // visible entries.
    if ((p.Options & ovtxAutoPadThumbnailColumns) && p.Style != ovmsFilenames && !oneColumn && p.GridWidth != 0) {
        const int n = effectiveColumns > 0 ? effectiveColumns : p.GridWidth > 0 ? p.GridWidth : (clientWidth - m.MarginX) / plainPitch;
        if (n > 1 && visibleCount >= n) m.Spacing = p.HorizBorder + (clientWidth - m.MarginX - plainPitch * n) / (n + 1);
    }
    m.PitchWidth = std::max(1, m.CellWidth + m.Spacing);
    m.PitchHeight = std::max(1, m.CellHeight + p.VertBorder);

    // First match wins. GridWidth 0 puts all visible entries in one row, and the fallback fits 996
    // / 110 = 9 padded pitches.
    if (p.Style == ovmsColumns || p.ThumbWidth <= 0)
        m.Columns = 1;
    else if (p.GridWidth == 0)
        m.Columns = std::max(1, visibleCount);
    else if (p.GridWidth > 0)
        m.Columns = p.GridWidth;
    else if (effectiveColumns > 0)
        m.Columns = effectiveColumns;
    else
        m.Columns = std::max(1, (clientWidth - m.MarginX) / m.PitchWidth);
    m.AutomaticColumns = std::max(1, (clientWidth - m.MarginX) / m.PitchWidth);

    m.XOffset = p.OuterMargin;
    // Several columns add one Spacing so the trailing gap counts: (1000 + 10 - 990) / 2 = 10.
    if ((p.Options & ovtxCenterThumbnailColumn) && p.DisplayMode == mdGrid) {
        if (m.Columns == 1)
            m.XOffset = (clientWidth - m.PitchWidth) / 2;
        else
            m.XOffset = std::max(0, (clientWidth + m.Spacing - m.PitchWidth * m.Columns) / 2);
    }
    // Right-to-left overrides centering and pushes the columns against the right edge, less
    // OuterMargin, never past 0.
    if (p.RightToLeft) m.XOffset = std::max(0, clientWidth - p.OuterMargin - m.PitchWidth * m.Columns);
    m.YOffset = p.OuterMargin + (p.HeaderHeight > 0 ? p.HeaderHeight + 4 : 0);
    if ((p.Options & ovtxCenterThumbnailColumn) && p.GridWidth == 0) m.YOffset = (clientHeight - m.CellHeight) / 2;
    return m;
}

std::array<int, 3> ColumnWidthsFor(const TOVMLayoutParams& p, const TOVMLayoutMetrics& m, int clientWidth) {
    std::array<int, 3> widths{0, 0, 0};
    int available = clientWidth - m.BaseWidth - 2 * m.MarginX;
    if (p.TextAreaOverride > 0 && p.TextAreaOverride <= available) available = p.TextAreaOverride;
    if (available <= 0) return widths;
    int sum = 0, automatic = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (!p.ColumnShown[i]) continue;
        if (p.ColumnWidths[i] < 0)
            ++automatic;
        else
            sum += p.ColumnWidths[i];
    }
    std::array<int, 3> set{};
    for (size_t i = 0; i < 3; ++i) set[i] = p.ColumnShown[i] && p.ColumnWidths[i] >= 0 ? p.ColumnWidths[i] : 0;
    // Overflowing fixed widths shrink in proportion, multiplied in 64 bits, and automatic columns
    // then get 0. Available 300 with {400,-1,200} gives {200,0,100}.
    if (sum > available) {
        for (size_t i = 0; i < 3; ++i) set[i] = int(int64_t(available) * set[i] / sum);
        sum = available;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (!p.ColumnShown[i]) continue;
        // Only a shown automatic column divides, so automatic is at least 1 here. Available 300
        // with {100,-1,-1} gives {100,100,100}.
        widths[i] = p.ColumnWidths[i] < 0 ? (available - sum) / automatic : set[i];
    }
    return widths;
}

void CellOrigin(const TOVMLayoutParams& p, const TOVMLayoutMetrics& m, int row, int column, int clientWidth,
                int clientHeight, int& left, int& top) {
    // Right-to-left mirrors the column, so column 0 takes the rightmost pitch.
    left = m.PitchWidth * (p.RightToLeft ? m.Columns - column - 1 : column);
    top = m.PitchHeight * row;
    if (p.DisplayMode == mdGrid) {
        // The offset never lets a grid cell sit left of Spacing when centering, or left of the
        // margin otherwise.
        left += (p.Options & ovtxCenterThumbnailColumn) ? std::max(m.XOffset, m.Spacing) : std::max(m.XOffset, m.MarginX);
        top += std::max(m.YOffset, m.MarginY);
    } else if (p.Options & ovtxCenterSingleFrame) {
        left = std::max(left, (clientWidth - 2 * p.OuterMargin - m.CellWidth) / 2);
        top = std::max(top, (clientHeight - 2 * p.OuterMargin - m.CellHeight) / 2);
    }
}
