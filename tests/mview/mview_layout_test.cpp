// Layout of the thumbnail view at given widths and zooms: cells, gaps, padding of columns, the
// text area of the list styles, column widths, grid widths and the right-to-left order.
#include "mview/mview_layout.h"

#include <gtest/gtest.h>

namespace {

// The browser's Thumbnails settings: 130 x 130 cells, gaps 6, a 20-pixel name line.
TOVMLayoutParams Thumbnails() {
    TOVMLayoutParams p;
    p.ThumbWidth = p.ThumbHeight = 130;
    p.UpperGap = p.BottomGap = p.LeftGap = 6;
    p.RightGap = -1;
    p.TextMargin = 3;
    p.BottomLine = 20;
    return p;
}

TEST(MViewLayout, ThumbnailCellsAndPaddedColumns) {
    const TOVMLayoutParams p = Thumbnails();
    const TOVMLayoutMetrics m = ComputeLayoutMetrics(p, 589, 653, 100, -1);
    EXPECT_EQ(m.CellWidth, 130);
    EXPECT_EQ(m.CellHeight, 130);
    EXPECT_EQ(m.GapRight, 6);    // a negative gap takes the left one
    EXPECT_EQ(m.GapBottom, 26);  // the name line lies under the picture
    EXPECT_EQ(m.BoxWidth, 118);
    EXPECT_EQ(m.BoxHeight, 98);
    // 4 columns of 134 fit in 585 with 49 to spare: each of the 5 gaps grows by 9.
    EXPECT_EQ(m.Spacing, 13);
    EXPECT_EQ(m.PitchWidth, 143);
    EXPECT_EQ(m.PitchHeight, 134);
    EXPECT_EQ(m.Columns, 4);
    int left = 0, top = 0;
    CellOrigin(p, m, 2, 3, 589, 653, left, top);
    EXPECT_EQ(left, 3 * 143 + 4);
    EXPECT_EQ(top, 2 * 134 + 4);

    // Fewer entries than columns: no padding.
    EXPECT_EQ(ComputeLayoutMetrics(p, 589, 653, 3, -1).Spacing, 4);
    // Three columns of 134 with 30 pixels to spare: each gap grows by 30 / 4.
    EXPECT_EQ(ComputeLayoutMetrics(p, 4 + 3 * 134 + 30, 653, 10, -1).Spacing, 4 + 7);
    TOVMLayoutParams plain = p;
    plain.Options &= ~uint32_t(ovtxAutoPadThumbnailColumns);
    EXPECT_EQ(ComputeLayoutMetrics(plain, 589, 653, 100, -1).Spacing, 4);
}

TEST(MViewLayout, ZoomGridWidthsAndRightToLeft) {
    TOVMLayoutParams p = Thumbnails();
    p.Zoom = 50;
    TOVMLayoutMetrics m = ComputeLayoutMetrics(p, 589, 653, 100, -1);
    EXPECT_EQ(m.CellWidth, 65);
    EXPECT_EQ(m.BoxHeight, 65 - 6 - 26);
    p.Dpi = 1.5;  // the screen's scale applies on top of the zoom
    EXPECT_EQ(ComputeLayoutMetrics(p, 589, 653, 100, -1).CellWidth, 97);

    p = Thumbnails();
    p.GridWidth = 0;
    EXPECT_EQ(ComputeLayoutMetrics(p, 589, 653, 17, -1).Columns, 17);  // one row
    p.GridWidth = 1;
    EXPECT_EQ(ComputeLayoutMetrics(p, 589, 653, 17, -1).Columns, 1);

    p = Thumbnails();
    p.RightToLeft = true;
    m = ComputeLayoutMetrics(p, 589, 653, 100, -1);
    int left0 = 0, left3 = 0, top = 0;
    CellOrigin(p, m, 0, 0, 589, 653, left0, top);
    CellOrigin(p, m, 0, 3, 589, 653, left3, top);
    EXPECT_GT(left0, left3);  // the first entry of a row is on the right
    EXPECT_EQ(left0 - left3, 3 * m.PitchWidth);
}

TEST(MViewLayout, ListStylesHaveATextArea) {
    // Details: one entry per row, the text area takes the rest of the width.
    TOVMLayoutParams details = Thumbnails();
    details.Style = ovmsFlatAndWide;
    details.Zoom = 50;
    details.GridWidth = 1;
    details.UpperGap = details.BottomGap = details.LeftGap = 4;
    details.TopLine = details.InfoLine = 20;
    TOVMLayoutMetrics m = ComputeLayoutMetrics(details, 589, 653, 100, -1);
    EXPECT_EQ(m.Columns, 1);
    EXPECT_EQ(m.TextArea, 589 - 65 - 8);
    EXPECT_EQ(m.GapTop, 4);  // the lines are beside the picture, not above or below it
    EXPECT_EQ(m.GapBottom, 4);
    EXPECT_EQ(m.CellWidth, 65 + m.TextArea);

    // File names: cells 24 high with a text area of 12 cell heights.
    TOVMLayoutParams names = Thumbnails();
    names.Style = ovmsFilenames;
    names.Zoom = 24.0 / 130.0 * 100.0;
    names.HorizBorder = names.VertBorder = 0;
    m = ComputeLayoutMetrics(names, 900, 653, 100, -1);
    EXPECT_EQ(m.CellHeight, 24);
    EXPECT_EQ(m.TextArea, 24 * 12);
    EXPECT_EQ(m.Columns, 900 / (24 + 24 * 12));
    EXPECT_EQ(m.Spacing, 0);  // never padded

    // Columns: one per row; set widths are scaled down to what is available, automatic
    // ones share the rest.
    TOVMLayoutParams columns = names;
    columns.Style = ovmsColumns;
    m = ComputeLayoutMetrics(columns, 600, 653, 100, -1);
    EXPECT_EQ(m.Columns, 1);
    columns.ColumnWidths = {200, -1, -1};
    std::array<int, 3> widths = ColumnWidthsFor(columns, m, 600);
    EXPECT_EQ(widths[0], 200);
    EXPECT_EQ(widths[1], (600 - 24 - 200) / 2);
    EXPECT_EQ(widths[2], (600 - 24 - 200) / 2);
    columns.ColumnWidths = {1000, 1000, -1};
    widths = ColumnWidthsFor(columns, m, 600);
    EXPECT_EQ(widths[0], 288);
    EXPECT_EQ(widths[1], 288);
    EXPECT_EQ(widths[2], 0);
    columns.ColumnShown = {true, false, true};
    columns.ColumnWidths = {-1, -1, -1};
    widths = ColumnWidthsFor(columns, m, 600);
    EXPECT_EQ(widths[1], 0);
    EXPECT_EQ(widths[0], 288);
}

TEST(MViewLayout, ZeroPitchNeverDivides) {
    TOVMLayoutParams p = Thumbnails();
    p.ThumbWidth = p.ThumbHeight = 0;
    p.HorizBorder = p.VertBorder = 0;
    p.Zoom = 1;
    const TOVMLayoutMetrics m = ComputeLayoutMetrics(p, 0, 0, 5, -1);
    EXPECT_GE(m.PitchWidth, 1);
    EXPECT_GE(m.PitchHeight, 1);
    EXPECT_GE(m.BoxWidth, 1);
}

}  // namespace
