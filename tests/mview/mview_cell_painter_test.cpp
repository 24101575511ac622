// The cell painter alone, with a host that only answers: a cell's background and frame follow the
// look's state (selected, the selection hidden, disabled), the host's picture sits centred in its
// box, and the Columns header asks the host for each shown column's caption in order.
#include <gtest/gtest.h>

#include <QPainter>

#include "mview/mview_cell_painter.h"

namespace {

// Host stub that records every caption request as its index, its position cast to int and its
// fallback, and answers each with an empty string.
struct THost : TOVMCellPainterHost {
    std::string PainterText(int index, TOVMTextPos position, const std::string& fallback) override {
        asked.push_back({index, int(position), fallback});
        return {};
    }
    // Ignores the entry and both sizes and returns the fixture's one picture, so every cell draws
    // the same 20 x 10 magenta image.
    QImage PainterPicture(TOVImageInfo&, int, int) override { return picture; }
    struct TAsk {
        int index, position;
        std::string fallback;
    };
    std::vector<TAsk> asked;
    QImage picture;
};

// Lays out a single entry of 80 x 80 with borders of 4 and no text in a 400 x 300 client; `entry`
// is the only record painted.
struct TPainterFixture {
    TPainterFixture() {
        TOVMLayoutParams& params = geometry.Params();
        params.ThumbWidth = params.ThumbHeight = 80;
        params.HorizBorder = params.VertBorder = 4;
        params.TextDisplay = false;
        // One entry, always shown; the placement callback copies the origin the geometry chose
        // into `entry`, so `Cell()` matches where the painter draws.
        geometry.Lay(QSize(400, 300), 1, [](int) { return true; }, [&](int, QPoint origin, int, int) {
            entry.Left = origin.x(), entry.Top = origin.y();
        });
        // Each role gets its own colour, so the colour of one pixel tells which role painted it.
        look.Background = Qt::white;
        look.CellBackground = QColor(1, 2, 3);
        look.SelectedBackground = QColor(10, 200, 10);
        look.UnfocusedBackground = QColor(90, 90, 90);
        look.BorderColor = QColor(0, 0, 250);
        look.SelectionColor = QColor(250, 0, 0);
        look.DisabledFrameColor = QColor(120, 120, 0);
        // A selection frame of 2 reaches one pixel further out than a border of 1; the first
        // test's outer-edge check depends on this difference.
        look.BorderWidth = 1, look.SelectionWidth = 2;
        host.picture = QImage(20, 10, QImage::Format_RGB32);
        host.picture.fill(QColor(255, 0, 255));
    }
    // Each call starts from a fresh white target and hands the look over again, so flags changed
    // on `look` between calls take effect and nothing from an earlier paint remains.
    QImage Paint(bool selected) {
        QImage target(400, 300, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter p(&target);
        painter.SetLook(look);
        painter.PaintCell(p, 0, entry, selected);
        return target;
    }
    QRect Cell() const { return QRect(entry.Left, entry.Top, geometry.Metrics().CellWidth, geometry.Metrics().CellHeight); }

    TOVMGeometry geometry;
    std::array<QFont, 3> fonts;
    TOVMTextCache texts;
    THost host;
    TOVMCellPainter painter{geometry, fonts, texts, host};
    TOVMPaintLook look;
    TOVImageInfo entry;
};

QColor At(const QImage& image, QPoint p) { return image.pixelColor(p); }

}  // namespace

TEST(MViewCellPainter, TheBackgroundAndFrameFollowTheLooksState) {
    TPainterFixture f;
    const QRect cell = f.Cell();
    ASSERT_FALSE(cell.isEmpty());
    // Five pixels in is past either frame width; the outer edge is one pixel up and left of the
    // cell, which only the two-pixel frame covers.
    const QPoint inside = cell.topLeft() + QPoint(5, 5), edge = cell.topLeft(), outerEdge = cell.topLeft() - QPoint(1, 1);
    const struct {
        bool selected, showSelection, dim;
        QColor background, frame;
        bool twoPixelFrame;
    } cases[] = {
        {false, true, false, QColor(1, 2, 3), QColor(0, 0, 250), false},
        {true, true, false, QColor(10, 200, 10), QColor(250, 0, 0), true},
        {true, false, false, QColor(90, 90, 90), QColor(250, 0, 0), true},
        {true, false, true, QColor(90, 90, 90), QColor(120, 120, 0), true},
    };
    // The cases run in order: plain, selected, selected with the selection hidden (unfocused
    // background), and the same with dimmed frames (disabled frame colour).
    for (const auto& c : cases) {
        f.look.ShowSelection = c.showSelection;
        f.look.DimFrames = c.dim;
        const QImage image = f.Paint(c.selected);
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", shown " << c.showSelection << ", dim " << c.dim);
        EXPECT_EQ(At(image, inside), c.background);
        EXPECT_EQ(At(image, edge), c.frame);
        EXPECT_EQ(At(image, outerEdge), c.twoPixelFrame ? c.frame : QColor(Qt::white));
    }
}

TEST(MViewCellPainter, TheHostsPictureSitsCentredInItsBox) {
    TPainterFixture f;
    const QImage image = f.Paint(false);
    const TOVMLayoutMetrics& m = f.geometry.Metrics();
    // The picture box is the cell less its gaps and its text area, which is zero here because text
    // display is off.
    const QRect box(f.entry.Left + m.GapLeft, f.entry.Top + m.GapTop, m.CellWidth - m.TextArea - m.GapLeft - m.GapRight,
                    m.CellHeight - m.GapTop - m.GapBottom);
    const QPoint centre = box.center();
    EXPECT_EQ(At(image, centre), QColor(255, 0, 255));
    // The picture spans about 10 pixels on each side of the centre, so 11 to the right falls on
    // the cell background and 9 to the left still falls on the picture.
    EXPECT_EQ(At(image, centre + QPoint(11, 0)), QColor(1, 2, 3)) << "the picture is 20 wide, centred";
    EXPECT_EQ(At(image, centre + QPoint(0, 6)), QColor(1, 2, 3)) << "and 10 high";
    EXPECT_EQ(At(image, centre - QPoint(9, 4)), QColor(255, 0, 255));
}

// The style is changed after the fixture has laid out the geometry, and the geometry is not laid
// out again; only the host's requests are checked, not the pixels.
TEST(MViewCellPainter, TheHeaderAsksForEachShownColumnsCaptionInOrder) {
    TPainterFixture f;
    f.geometry.Params().Style = ovmsColumns;
    f.look.ColumnWidths = {120, 0, 90};  // top, bottom (hidden), info
    f.look.Columns = {ovdtFilename, ovdtFileType, ovdtFileSize};
    QImage target(400, 30, QImage::Format_RGB32);
    QPainter p(&target);
    f.painter.SetLook(f.look);
    f.painter.PaintHeader(p, 400, 24);
    // The hidden middle column (width 0) gets no request, so only two are made, each for the
    // header (index -1), in column order.
    ASSERT_EQ(f.host.asked.size(), 2u);
    EXPECT_EQ(f.host.asked[0].index, -1);
    EXPECT_EQ(f.host.asked[0].position, int(ovmtpTop));
    EXPECT_EQ(f.host.asked[0].fallback, "Filename");
    EXPECT_EQ(f.host.asked[1].position, int(ovmtpInfo));
    EXPECT_EQ(f.host.asked[1].fallback, "Size");
}
