// The load controller alone, over a model, a geometry and a host that only records: a look at the
// screen asks for the entries on it and the look-ahead after them, and nothing beyond; each
// picture lands on its own entry as a display copy, a missing file becomes an icon, and the
// screen is reported complete once its last picture is in.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "mview/mview_load_controller.h"
#include "support/archive_loading.h"
#include "support/test_support.h"

namespace {

// Host that only records: the repainted region as a union, the indexes that arrived or failed, how
// many times the screen was reported complete, and the size of the last visible list.
struct THost : TOVMLoadHost {
    TOVMLoadSettings LoadSettings() const override { return settings; }
    QSize LoadClient() const override { return client; }
    void LoadRepaint(const QRegion& region) override { repainted += region; }
    void LoadArrived(TOVImageInfo&, int index) override { arrived.insert(index); }
    void LoadFailed(TOVImageInfo&, int index) override { failed.insert(index); }
    void LoadScreenComplete() override { ++completed; }
    void LoadScreenSeen(const std::vector<TOVImageInfo*>& visible) override { seen = visible.size(); }
    // Never reports the preview as busy, and ignores password notifications.
    bool LoadPreviewBusy() const override { return false; }
    void LoadPasswordGiven() override {}

    TOVMLoadSettings settings;
    QSize client{330, 230};
    QRegion repainted;
    std::set<int> arrived, failed;
    int completed = 0;
    size_t seen = 0;
};

// The archive loading setup runs once for the whole suite; each test gets a fresh folder, model,
// geometry, cache and controller.
class MViewLoadController : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    // Writes a 64 x 48 PNG for each entry except `missing`, with red set to i * 8 so each copy can
    // be matched to its file; the missing entry still gets a record pointing at a file that does
    // not exist.
    void Fill(int count, int missing) {
        for (int i = 0; i < count; ++i) {
            std::string name = dir / "p";
            name.append(std::to_string(100 + i)).append(".png");
            if (i != missing) {
                QImage picture(64, 48, QImage::Format_RGB32);
                picture.fill(QColor(i * 8, 50, 100));
                ASSERT_TRUE(picture.save(QString::fromStdString(name)));
            }
            model.List().Insert(i).FileName = name;
        }
        TOVMLayoutParams& params = geometry.Params();
        params.ThumbWidth = params.ThumbHeight = 100;
        params.HorizBorder = params.VertBorder = 4;
        // Every entry is shown; the callback writes its cell origin, row, column and position onto
        // the record, where the controller reads them.
        geometry.Lay(host.client, count, [](int) { return true; }, [&](int i, QPoint origin, int row, int column) {
            TOVImageInfo& e = *model.At(i);
            e.Left = origin.x(), e.Top = origin.y(), e.Row = row, e.Column = column, e.Position = i;
        });
        // Look-ahead is 4, and the picture box comes from the laid-out metrics.
        host.settings.StoreType = ovtFastThumb;
        host.settings.LookAheadCount = 4;
        host.settings.PictureBox = QSize(geometry.Metrics().BoxWidth, geometry.Metrics().BoxHeight);
    }
    // The test's own view of what is visible: every cell that meets the client rectangle at origin
    // (0, 0).
    std::set<int> OnScreen() const {
        std::set<int> shown;
        const QRect client(QPoint(0, 0), host.client);
        for (int i = 0; i < model.Count(); ++i) {
            const TOVImageInfo& e = *model.At(i);
            if (QRect(e.Left, e.Top, geometry.Metrics().CellWidth, geometry.Metrics().CellHeight).intersects(client)) shown.insert(i);
        }
        return shown;
    }

    testsupport::TempDir dir;
    TOVMEntryModel model;
    TOVMGeometry geometry;
    TOVMDisplayCopies copies;
    THost host;
    TOVMLoadController controller{model, geometry, copies, host};
};

}  // namespace

TEST_F(MViewLoadController, TheScreenAndItsLookAheadAreAskedForAndNothingBeyond) {
    Fill(40, -1);
    const std::set<int> screen = OnScreen();
    // At least four entries on screen, and more than four entries after them, so there are entries
    // beyond the look-ahead that must stay unloaded.
    ASSERT_GE(screen.size(), 4u);
    ASSERT_LT(screen.size() + 4, 40u);
    controller.Refresh();
    // `Refresh` reports the visible entries to the host before returning; the loads finish only
    // after `WaitIdle`.
    EXPECT_EQ(host.seen, screen.size());
    controller.Requests().WaitIdle();
    std::set<int> expected = screen;
    // The look-ahead is the four indexes right after the last entry on screen.
    for (int i = 1; i <= 4; ++i) expected.insert(*screen.rbegin() + i);
    EXPECT_EQ(host.arrived, expected);
    for (int i = 0; i < model.Count(); ++i) {
        const TOVImageInfo& e = *model.At(i);
        EXPECT_EQ(e.CachedImage != kNoStoreHandle, expected.count(i) > 0) << "entry " << i;
        if (e.CachedImage == kNoStoreHandle) continue;
        EXPECT_EQ(copies.Cache().Image(e.CachedImage).pixelColor(0, 0), QColor(i * 8, 50, 100)) << "its own picture";
        EXPECT_EQ(e.OriginalWidth, 64);
    }
    EXPECT_EQ(host.completed, 1) << "the screen is complete once";
    for (int i : screen) {
        const TOVImageInfo& e = *model.At(i);
        // A point one pixel inside each on-screen cell must lie in the repainted region.
        EXPECT_TRUE(host.repainted.contains(QPoint(e.Left + 1, e.Top + 1))) << "entry " << i << " repainted";
    }
}

// Entry 2 has no file: it fails once, becomes an icon with no cached copy, and a second refresh
// leaves no request pending.
TEST_F(MViewLoadController, AMissingPictureBecomesAnIconAndIsNotAskedAgain) {
    Fill(6, 2);
    controller.Refresh();
    controller.Requests().WaitIdle();
    EXPECT_EQ(host.failed, std::set<int>{2});
    EXPECT_EQ(model.At(2)->Kind, kEntryIcon);
    EXPECT_FALSE(controller.NeedsLoad(*model.At(2)));
    EXPECT_EQ(model.At(2)->CachedImage, kNoStoreHandle);
    host.arrived.clear();
    controller.Refresh();
    EXPECT_EQ(controller.Requests().Pending(), 0) << "nothing is left to ask";
}
