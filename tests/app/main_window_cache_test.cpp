// The main window with the thumbnail cache: while nothing else is asked, the rest of the open
// archive is made into the cache (not only what was on screen); the next window finds it there;
// "Clear Thumbnail Cache" empties it without holding up the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <filesystem>

#include "app/isolated_startup.h"
#include "app/main_form.h"
#include "thumbnails/thumbnail_stores.h"

namespace {

namespace fs = std::filesystem;

class MainWindowCache : public IsolatedStartUp {
protected:
    void SetUp() override {
        IsolatedStartUp::SetUp();
        fs::create_directories(dir / "src");
        for (int i = 0; i < kPictures; ++i) {
            QImage picture(64 + i, 48, QImage::Format_RGB32);
            picture.fill(QColor(i * 4, 100, 200));
            ASSERT_TRUE(picture.save(QString::fromStdString(dir / ("src/p" + std::to_string(100 + i) + ".png"))));
        }
        ASSERT_EQ(testsupport::Run("zip -q -0 ../pics.zip *.png", dir / "src"), 0);
        stores = std::make_shared<TOVThumbnailStores>(std::make_shared<TOVThumbnailCache>(dir / "cache"), nullptr);
        TOVThumbnailStores::SetShared(stores);
    }
    void TearDown() override {
        TOVThumbnailStores::SetShared(nullptr);
        IsolatedStartUp::TearDown();
    }
    int64_t Cached() { return stores->Cache()->Usage().Entries; }
    static constexpr int kPictures = 60;
    testsupport::TempDir dir;
    std::shared_ptr<TOVThumbnailStores> stores;
};

}  // namespace

TEST_F(MainWindowCache, TheRestOfTheArchiveIsMadeAheadFoundNextTimeAndClearedFromTheMenu) {
    {
        TForm1 form;
        form.resize(700, 500);  // a screen shows a few of the sixty
        form.show();
        ASSERT_TRUE(form.OpenArchive(dir / "pics.zip"));
        // Every picture's thumbnail, and the first picture as the preview showed it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Cached() == kPictures + 1; }, 30000)) << Cached();
    }
    TForm1 again;
    again.resize(700, 500);
    again.show();
    ASSERT_TRUE(again.OpenArchive(dir / "pics.zip"));
    TOvantaMView& view = *again.OvantaMView1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.Starter() && view.Starter()->Stats().FromStores > 0 && view.PendingLoads() == 0; }, 30000));
    EXPECT_EQ(view.Starter()->Stats().Delivered, view.Starter()->Stats().FromStores);  // nothing decoded again
    EXPECT_GT(view.EntryOriginalWidth(0), 60);

    bool cleared = false;
    QString said;
    again.CacheClearing()->OnDone = [&](bool ok, const QString& text) { cleared = ok, said = text; };
    again.CacheClearing()->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleared; }, 30000)) << said.toStdString();
    EXPECT_EQ(Cached(), 0);
    EXPECT_TRUE(said.startsWith("Thumbnail cache cleared: 61 thumbnails")) << said.toStdString();
}

// Keeping what the preview shows (for the next visit) only reads its picture: the preview still
// knows it shows a reduced decode, so 1 loads the picture in full.
TEST_F(MainWindowCache, KeepingThePreviewsPictureLeavesItsReducedLoadAsItWas) {
    QImage large(2000, 1500, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    fs::create_directories(dir / "big");
    ASSERT_TRUE(large.save(QString::fromStdString(dir / "big/large.png")));
    ASSERT_EQ(testsupport::Run("zip -q -0 ../big.zip large.png", dir / "big"), 0);
    TForm1 form;
    form.resize(700, 500);
    form.show();
    ASSERT_TRUE(form.OpenArchive(dir / "big.zip"));
    TOvantaView& preview = *form.OvantaView1();
    // The preview's picture is kept once it is in place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.ShowsPicture() && Cached() == 2; }, 30000)) << Cached();
    ASSERT_GT(preview.Reduction(), 1) << "the preview forgot that it shows a reduced decode";
    ASSERT_LT(preview.Geometry().ImageWidth, 2000);
    preview.setFocus();
    QTest::keyClick(&preview, Qt::Key_1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.ShowsPicture() && preview.Geometry().ImageWidth == 2000; }, 30000))
        << preview.Geometry().ImageWidth;
}
