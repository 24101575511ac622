// The view's geometry alone, without a widget: which entry lies at a point or meets a
// rectangle, left to right and right to left, with hidden entries; and the origin's limits.
#include "mview/mview_geometry.h"

#include <gtest/gtest.h>

namespace {

struct TLaid {
    TOVMGeometry geometry;
    QSize client{520, 400};
};

// Ten entries, the fourth hidden, in cells spaced apart.
void Lay(TLaid& laid, bool rightToLeft) {
    TOVMLayoutParams& params = laid.geometry.Params();
    params.ThumbWidth = params.ThumbHeight = 100;
    params.HorizBorder = params.VertBorder = 10;
    params.RightToLeft = rightToLeft;
    laid.geometry.Lay(laid.client, 10, [](int i) { return i != 3; }, [](int, QPoint, int, int) {});
}

QPoint Centre(const QRect& r) { return r.center(); }

}  // namespace

class GeometryHits : public testing::TestWithParam<bool> {};

TEST_P(GeometryHits, EveryCellAnswersForItsEntryAndTheSpacingForNone) {
    TLaid laid;
    Lay(laid, GetParam());
    const TOVMGeometry& g = laid.geometry;
    ASSERT_EQ(g.Shown(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    ASSERT_GT(g.Metrics().Columns, 1);
    ASSERT_GT(g.Metrics().PitchWidth, g.Metrics().CellWidth) << "the cells must be spaced apart for this test";
    // Reading order runs the other way right to left.
    EXPECT_EQ(g.CellRect(1).x() > g.CellRect(0).x(), !GetParam());
    for (size_t slot = 0; slot < g.Shown().size(); ++slot) {
        EXPECT_EQ(g.IndexAt(Centre(g.CellRect(slot))), g.Shown()[slot]) << "slot " << slot;
        EXPECT_EQ(g.IndexAt(g.CellRect(slot).topLeft()), g.Shown()[slot]);
        EXPECT_EQ(g.IndexAt(g.CellRect(slot).bottomRight()), g.Shown()[slot]);
    }
    const QRect first = g.CellRect(0), second = g.CellRect(1);
    const int gapX = GetParam() ? second.right() + 1 : first.right() + 1;
    EXPECT_EQ(g.IndexAt({gapX, first.center().y()}), -1);
    EXPECT_EQ(g.IndexAt({first.center().x(), -1}), -1);
    EXPECT_EQ(g.IndexAt({first.center().x(), g.Extent().height() + 50}), -1);

    // A band over the first two cells' middles; one in the spacing alone meets nothing.
    EXPECT_EQ(g.IndexesIn(QRect(first.center(), second.center()).normalized()), (std::vector<int>{0, 1}));
    EXPECT_TRUE(g.IndexesIn(QRect(gapX, first.top(), 1, first.height())).empty());
    // A band over everything has every shown entry, in order.
    EXPECT_EQ(g.IndexesIn(QRect(QPoint(-10, -10), g.Extent())), g.Shown());
}

INSTANTIATE_TEST_SUITE_P(BothDirections, GeometryHits, testing::Bool(),
                         [](const auto& info) { return info.param ? "RightToLeft" : "LeftToRight"; });

TEST(Geometry, TheOriginStaysWhereTheClientAreaShowsContent) {
    TLaid laid;
    laid.client = {520, 150};  // shorter than the rows
    Lay(laid, false);
    TOVMGeometry& g = laid.geometry;
    ASSERT_GT(g.MaxY(laid.client), 0);
    EXPECT_EQ(g.MaxX(laid.client), 0);
    EXPECT_TRUE(g.SetOrigin(-5, 1 << 20, laid.client));
    EXPECT_EQ(QPoint(g.X(), g.Y()), QPoint(0, g.MaxY(laid.client)));
    EXPECT_FALSE(g.SetOrigin(0, 1 << 20, laid.client)) << "clamped to the same place: no move";

    // The first cell, from the end: the least move brings its top to the top.
    const QRect first = g.CellRect(0);
    EXPECT_EQ(g.OriginShowing(first, laid.client, false).y(), first.top());
    // From the start, the last cell's bottom comes to the bottom of the client area.
    ASSERT_TRUE(g.SetOrigin(0, 0, laid.client));
    const QRect last = g.CellRect(g.Shown().size() - 1);
    EXPECT_EQ(g.OriginShowing(last, laid.client, false).y(), last.bottom() + 1 - laid.client.height());
    g.Forget();
    EXPECT_TRUE(g.Shown().empty());
    EXPECT_EQ(g.IndexAt(first.center()), -1);
}
