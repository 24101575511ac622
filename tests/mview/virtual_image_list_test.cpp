// The picture store: every pixel format with its palette and alpha channel comes back as it went
// in while only a few pictures stay mapped; freed space is reused, so pictures that come and go do
// not grow the buffer; display pictures keep their premultiplied alpha.
#include "mview/virtual_image_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void FillPattern(TOVBitmap& bitmap, int seed) {
    const int64_t bytes = TOVBitmap::RowLength(bitmap.Width(), bitmap.BitCount(), 8);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int64_t x = 0; x < bytes; ++x) bitmap.ScanLine(y)[x] = uint8_t(seed * 31 + y * 7 + x * 13);
}

bool SamePixels(const TOVBitmap& a, const TOVBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    const int64_t bytes = TOVBitmap::RowLength(a.Width(), a.BitCount(), 8);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(bytes)) != 0) return false;
    return true;
}

TEST(VirtualImageList, EveryPixelFormatRoundTripsUnderCapacityPressure) {
    TOVVirtualImageList store("TEST", 2);
    struct Kept {
        TOVStoreHandle handle;
        std::unique_ptr<TOVBitmap> original;
    };
    std::vector<Kept> kept;
    int seed = 0;
    for (int format = ov1g; format < kPixelFormatCount; ++format) {
        for (bool alpha : {false, true}) {
            auto bitmap = std::make_unique<TOVBitmap>();
            bitmap->SetLocation(ovMemory);
            ASSERT_TRUE(bitmap->Allocate(13, 7, TOVPixelFormat(format)));  // odd width: row padding
            FillPattern(*bitmap, ++seed);
            if (format == ov8p)
                for (size_t i = 0; i < 256; ++i) bitmap->Palette()[i] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
            if (alpha) FillPattern(*bitmap->AlphaChannel(), seed + 100);
            const TOVStoreHandle handle = store.Add(*bitmap);
            ASSERT_NE(handle, kNoStoreHandle);
            kept.push_back({handle, std::move(bitmap)});
        }
    }
    // Read back twice in turn: each read maps a picture the capacity had unmapped.
    for (int pass = 0; pass < 2; ++pass) {
        for (Kept& k : kept) {
            TOVBitmap copy;
            ASSERT_TRUE(store.CopyTo(k.handle, copy));
            EXPECT_TRUE(SamePixels(copy, *k.original)) << PixelFormatName(k.original->PixelFormat());
            if (k.original->PixelFormat() == ov8p) {
                EXPECT_EQ(copy.Palette()[200], k.original->Palette()[200]);
            }
            const TOVBitmap* alpha = k.original->ExistingAlphaChannel();
            ASSERT_EQ(copy.ExistingAlphaChannel() != nullptr, alpha != nullptr);
            if (alpha) {
                EXPECT_TRUE(SamePixels(*copy.ExistingAlphaChannel(), *alpha));
            }
            EXPECT_LE(store.MappedCount(), 2);
        }
    }
    EXPECT_EQ(store.Width(kept[0].handle), 13);
    EXPECT_EQ(store.Count(), int(kept.size()));
}

TEST(VirtualImageList, FreedSpaceIsReusedAndTheBufferStaysBounded) {
    TOVVirtualImageList store("TEST", 4);
    TOVBitmap picture;
    picture.SetLocation(ovMemory);
    ASSERT_TRUE(picture.Allocate(130, 98, ov24RGB));
    FillPattern(picture, 1);
    std::vector<TOVStoreHandle> live;
    for (int i = 0; i < 40; ++i) live.push_back(store.Add(picture));
    const int64_t buffer = store.BufferBytes();
    const int64_t live40 = store.LiveBytes();
    // Pictures come and go many times over (a long scroll): the buffer never grows.
    for (int round = 0; round < 2000; ++round) {
        const size_t victim = size_t(round * 7) % live.size();
        store.Delete(live[victim]);
        live[victim] = store.Add(picture);
        ASSERT_NE(live[victim], kNoStoreHandle);
    }
    EXPECT_EQ(store.BufferBytes(), buffer);
    EXPECT_EQ(store.LiveBytes(), live40);
    // Neighbouring free blocks merge: a picture twice as large fits where two were freed.
    store.Delete(live[10]);
    store.Delete(live[11]);
    TOVBitmap large;
    large.SetLocation(ovMemory);
    ASSERT_TRUE(large.Allocate(130, 196, ov24RGB));
    EXPECT_NE(store.Add(large), kNoStoreHandle);
    EXPECT_EQ(store.BufferBytes(), buffer);
    // A bad handle reads as absent.
    TOVBitmap none;
    EXPECT_FALSE(store.CopyTo(live[10], none));
    EXPECT_FALSE(store.CopyTo(-1, none));
    EXPECT_EQ(store.Width(12345), 0);
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.LiveBytes(), 0);
}

TEST(VirtualImageList, DisplayPicturesKeepTheirPixelsAndAlpha) {
    TOVVirtualImageList store("ICACHE", 1);
    QImage opaque(5, 3, QImage::Format_RGB32);
    opaque.fill(qRgb(10, 20, 30));
    opaque.setPixel(4, 2, qRgb(200, 100, 50));
    QImage translucent(4, 4, QImage::Format_ARGB32_Premultiplied);
    translucent.fill(qRgba(40, 20, 10, 128));
    const TOVStoreHandle a = store.AddImage(opaque, "/a.zip/x.jpg");
    const TOVStoreHandle b = store.AddImage(translucent);
    EXPECT_EQ(store.MappedCount(), 1);  // the capacity unmapped the first one
    const QImage backA = store.Image(a);
    const QImage backB = store.Image(b);
    EXPECT_EQ(backA, opaque);
    EXPECT_EQ(backB.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(backB.pixel(3, 3), translucent.pixel(3, 3));
    EXPECT_EQ(store.Label(a), "/a.zip/x.jpg");
    TOVBitmap notDisplay;
    EXPECT_FALSE(store.CopyTo(a, notDisplay));  // display pictures are read as images only
    // The image handed out stays valid after the store unmaps or frees it.
    store.Delete(a);
    EXPECT_EQ(backA.pixel(4, 2), qRgb(200, 100, 50));
}

}  // namespace
