// The view's display arithmetic: fit and automatic fit, scroll limits with the overshoot rules,
// rounding, and coordinate round trips.
#include "view/view_geometry.h"

#include <gtest/gtest.h>

namespace {

// A view of client 300 x 200 inside a one-pixel border, showing a w x h image.
TOVViewGeometry View(int w, int h) {
    TOVViewGeometry g;
    g.ImageWidth = w, g.ImageHeight = h;
    g.ClientWidth = 300, g.ClientHeight = 200;
    g.ControlWidth = 302, g.ControlHeight = 202;
    g.AutoShrink = true;
    return g;
}

}  // namespace

TEST(ViewGeometry, RoundingTakesHalvesToEven) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(2.51), 3);
}

TEST(ViewGeometry, AutoShrinkFitsLargeImagesAndLeavesSmallOnesAtNaturalSize) {
    struct Case {
        int w, h;
        bool shrink, stretch;
        double zoom;
        double natural = 100;  // a reduced decode's own-pixel zoom
    };
    for (const Case& c : {
             Case{800, 600, true, false, 200.0 / 6},  // larger: fitted by the height
             Case{1200, 200, true, false, 300.0 / 12},  // larger: fitted by the width
             Case{100, 50, true, false, 100},           // smaller: natural size
             Case{298, 50, true, false, 100},           // exactly as wide as the area: not shrunk
             Case{100, 50, false, true, 300.0},         // stretched up to the width
             Case{800, 600, false, true, 100},          // stretch alone leaves large ones
             Case{1, 600, true, false, 100},            // narrower than 2 pixels: never fitted
             // A picture decoded at 1/8: shown at up to its own size, not at the decode's.
             Case{50, 25, true, false, 600, 800},       // 400 x 200 itself: fitted by the width
             Case{20, 10, true, false, 800, 800},       // 160 x 80 itself: its own size
         }) {
        TOVViewGeometry g = View(c.w, c.h);
        g.AutoShrink = c.shrink, g.AutoStretch = c.stretch, g.NaturalZoom = c.natural;
        EXPECT_NEAR(g.AutoFitZoom(), c.zoom, 1e-9) << c.w << "x" << c.h;
    }
    TOVViewGeometry empty = View(0, 0);
    EXPECT_EQ(empty.FitZoom(), 0);
}

TEST(ViewGeometry, ScrollLimitsFollowTheOvershootRules) {
    struct Case {
        int w, h;
        double zoom;
        int maxX, maxY;
    };
    for (const Case& c : {
             Case{310, 205, 100, 10, 5},    // within 10 pixels: exactly the excess
             Case{320, 220, 100, 21, 21},   // more than 10 both ways: one pixel more each way
             Case{301, 201, 100, 0, 0},     // fits the control's outer size: never scrolled
             Case{200, 100, 100, 0, 0},     // smaller than the area
             Case{100, 100, 301, 0, 101},   // 3 screen pixels over: no whole column to bring in
             Case{100, 100, 400, 104, 204}, // with the one-pixel enlargement: 404 - area
         }) {
        TOVViewGeometry g = View(c.w, c.h);
        g.ZoomX = g.ZoomY = c.zoom;
        int maxX = -1, maxY = -1;
        g.ScrollLimits(maxX, maxY);
        EXPECT_EQ(maxX, c.maxX) << c.w << "x" << c.h << " at " << c.zoom;
        EXPECT_EQ(maxY, c.maxY) << c.w << "x" << c.h << " at " << c.zoom;
    }
}

TEST(ViewGeometry, PlacementCentresAndCoordinatesRoundTrip) {
    TOVViewGeometry small = View(100, 50);
    small.Place();
    EXPECT_EQ(small.Placement().OffsetX, 100);
    EXPECT_EQ(small.Placement().OffsetY, 75);
    EXPECT_EQ(small.XScr2Bmp(100), 0);
    EXPECT_EQ(small.XBmp2Scr(99), 199);

    for (double zoom : {33.0, 300.0}) {
        SCOPED_TRACE(zoom);
        TOVViewGeometry g = View(4000, 3000);
        g.ZoomX = g.ZoomY = zoom;
        g.ViewX = 157, g.ViewY = 91;
        g.Place();
        const TOVPlacement& p = g.Placement();
        ASSERT_EQ(p.VisibleWidth, 300);
        ASSERT_EQ(p.VisibleHeight, 200);
        if (zoom > 100) {
            // Every visible image column maps back onto itself.
            for (int c = p.FirstColumn; c < p.FirstColumn + p.Columns; ++c) EXPECT_EQ(g.XScr2Bmp(g.XBmp2Scr(c)), c) << c;
            for (int r = p.FirstRow; r < p.FirstRow + p.Rows; ++r) EXPECT_EQ(g.YScr2Bmp(g.YBmp2Scr(r)), r) << r;
        } else {
            // Every visible screen column maps back onto itself.
            for (int x = 0; x < 300; ++x) EXPECT_EQ(g.XBmp2Scr(g.XScr2Bmp(x)), x) << x;
            for (int y = 0; y < 200; ++y) EXPECT_EQ(g.YBmp2Scr(g.YScr2Bmp(y)), y) << y;
        }
        // The tables cover only the visible part, whatever the zoomed size.
        EXPECT_EQ(g.ColumnOfScreen().size(), 300u);
        EXPECT_EQ(g.RowOfScreen().size(), 200u);
    }
}

TEST(ViewGeometry, ZoomKeepsTheCentre) {
    TOVViewGeometry g = View(4000, 3000);
    g.ZoomX = g.ZoomY = 100;
    g.ViewX = 1000, g.ViewY = 500;
    g.Place();
    const int cx = g.XScr2Bmp(150), cy = g.YScr2Bmp(100);
    g.ApplyZoomKeepingCentre(200);
    g.Place();
    EXPECT_NEAR(g.XScr2Bmp(150), cx, 1);
    EXPECT_NEAR(g.YScr2Bmp(100), cy, 1);
}
