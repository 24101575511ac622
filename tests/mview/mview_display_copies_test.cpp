// The display cache alone: a picture the engine fitted already is kept as it came, a copy is made
// once from the stored picture, and trimming drops the least recently drawn copies except the
// ones held.
#include <gtest/gtest.h>

#include "mview/mview_display_copies.h"

namespace {

std::unique_ptr<TOVBitmap> Picture(int width, int height) {
    auto picture = std::make_unique<TOVBitmap>();
    picture->Allocate(width, height, ov24RGB);
    return picture;
}

}  // namespace

TEST(MViewDisplayCopies, AFittedPictureIsKeptAsItCameAndACopyIsMadeOnce) {
    TOVMDisplayCopies copies;
    TOVImageInfo e;
    QImage display(100, 75, QImage::Format_RGB32);
    display.fill(QColor(1, 2, 3));
    // Stretched to a 101 x 76 box, the engine's rounding gave 100 x 75 where the view's gives a
    // pixel more.
    TOVMCopyLook stretch;
    stretch.Stretch = true;
    copies.StoreFitted(e, *Picture(100, 75), display, QSize(101, 76), stretch);
    ASSERT_NE(e.CachedImage, kNoStoreHandle);
    EXPECT_EQ(copies.Kept(e).size(), QSize(100, 75));
    EXPECT_EQ(copies.Kept(e).pixelColor(0, 0), QColor(1, 2, 3)) << "taken as it is, not made again";

    TOVVirtualImageList store("ILIST", 10, false);
    TOVImageInfo other;
    other.Image = store.Add(*Picture(400, 300));
    bool made = false;
    EXPECT_EQ(copies.For(other, store, QSize(100, 100), {}, &made).size(), QSize(100, 75));
    EXPECT_TRUE(made);
    copies.For(other, store, QSize(100, 100), {}, &made);
    EXPECT_FALSE(made) << "the kept copy is drawn the second time";
    copies.Drop(other);
    EXPECT_EQ(other.CachedImage, kNoStoreHandle);
    EXPECT_TRUE(copies.Kept(other).isNull());
}

TEST(MViewDisplayCopies, TrimmingDropsTheLeastRecentlyDrawnExceptThoseHeld) {
    TOVMDisplayCopies copies;
    std::vector<TOVImageInfo> entries(8);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].EntryId = i + 1;
        QImage copy(100, 100, QImage::Format_RGB32);  // 40,000 bytes each
        copy.fill(Qt::gray);
        copies.Store(entries[i], copy);
    }
    for (size_t i : {size_t(7), size_t(6), size_t(0)}) copies.Kept(entries[i]);  // drawn last: 0 the most recent
    const int64_t limit = 200000;
    copies.Trim(limit, [&](const TOVImageInfo& e) { return e.EntryId == 2; });  // the second is on screen
    EXPECT_LE(copies.Cache().LiveBytes(), limit * 3 / 4 + 40000);
    EXPECT_NE(entries[1].CachedImage, kNoStoreHandle) << "held";
    EXPECT_NE(entries[0].CachedImage, kNoStoreHandle) << "drawn last";
    EXPECT_EQ(entries[2].CachedImage, kNoStoreHandle) << "least recently drawn";
    for (TOVImageInfo& e : entries) {
        if (e.CachedImage == kNoStoreHandle) {
            EXPECT_TRUE(copies.Kept(e).isNull());
        }
    }
}
