/*
 * Tests TOVBitmap, the image buffer, across allocation and its failures, row lengths by alignment,
 * row order, each storage location (one memory block, segmented memory, an unlinked temporary
 * file, a QImage, wrapped memory and a row provider), the alpha channel, resizing, pixel-format
 * fallback, copying, the state stack and change events. Pattern fills every byte with a value
 * derived from its place, and SamePixels compares only the pixel bytes, so the tests can check
 * that rows survive moves between locations and formats. The file fixture points the default
 * temporary folder at a per-process directory, and one test lowers g_oneBlockLimit to force
 * segments. Two smaller classes, TOVDibbitmap and TOVWorkBitmap, are covered at the end.
 */
#include "image/ov_bitmap.h"

#include <QImage>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "core/global_settings.h"
#include "platform/exceptions.h"

// The largest single block; the segment test lowers it and then puts it back.
extern int64_t g_oneBlockLimit;

namespace {

// A 24-bit image whose every byte says where it is, so that misplaced rows show.
void Pattern(TOVBitmap& b) {
    // The byte at row y, offset x is (31y + 7x) mod 256, so row 1, byte 2 holds 45; the padding at
    // the end of each row is written too.
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int64_t x = 0; x < b.RowLen(); ++x) row[x] = uint8_t(y * 31 + x * 7);
    }
}

bool SamePixels(const TOVBitmap& a, const TOVBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    // Bits rounded up to whole bytes, which leaves the padding out: 37 pixels at 24 bits compare
    // 111 bytes.
    const size_t bytes = size_t((int64_t(a.Width()) * a.BitCount() + 7) / 8);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0) return false;
    return true;
}

// A zero or negative dimension, or the null format, is refused; the sizes stay 0 and no row can be
// reached.
TEST(TOVBitmap, EmptyOrNegativeSizeFailsAndLeavesNothing) {
    TOVBitmap b;
    EXPECT_FALSE(b.Allocate(0, 10, ov24RGB));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_FALSE(b.Allocate(-3, 10, ov24RGB));
    EXPECT_FALSE(b.Allocate(10, 10, ovNull));
    EXPECT_EQ(b.ScanLine(0), nullptr);
}

TEST(TOVBitmap, SizeThatWouldOverflowFailsCleanly) {
    TOVBitmap b;
    // 2^31-1 squared at 48 bits a pixel does not fit in 64 bits.
    EXPECT_FALSE(b.Allocate(INT32_MAX, INT32_MAX, ovRGB48));
    EXPECT_TRUE(b.IsEmpty());
    // A width of 2^40 pixels at 24 bits is refused with -1.
    EXPECT_EQ(TOVBitmap::RowLength(INT64_C(1) << 40, 24), -1);
}

TEST(TOVBitmap, RowLengths) {
    struct Case { int width; TOVPixelFormat format; int alignment; int64_t rowLen; };
    const Case cases[] = {
        {1, ov1g, 32, 4}, {3, ov24RGB, 32, 12}, {33, ov1g, 32, 8}, {5, ovRGB48, 32, 32},
        {3, ov24RGB, 8, 9}, {3, ov24RGB, 16, 10}, {1, ov32f, 32, 4}, {7, ov16g, 64, 16},
    };
    // Width times bits, rounded up to the alignment in bits, then turned into bytes: 3 pixels at
    // 24 bits is 72 bits, which gives 96 bits = 12 bytes at 32, 9 at 8 and 80 bits = 10 at 16; 33
    // one-bit pixels round up to 64 bits = 8; 7 at 16 bits with 64-bit alignment give 112 bits,
    // rounded to 128 = 16.
    for (const Case& c : cases) {
        TOVBitmap b;
        b.SetBitAlignment(c.alignment);
        ASSERT_TRUE(b.Allocate(c.width, 2, c.format));
        EXPECT_EQ(b.RowLen(), c.rowLen) << c.width << " " << PixelFormatName(c.format) << " " << c.alignment;
        EXPECT_EQ(b.BitCount(), kPixelFormatBits[c.format]);
        EXPECT_EQ(b.ChannelCount(), kPixelFormatChannels[c.format]);
    }
}

TEST(TOVBitmap, SingleBlockIsBottomUpAndSixtyFourByteAligned) {
    TOVBitmap b;
    ASSERT_TRUE(b.Allocate(5, 4, ov24RGB));
    EXPECT_EQ(b.Location(), ovMemory);
    uint8_t* top = b.ScanLine(0);
    uint8_t* bottom = b.ScanLine(3);
    // Row 0 sits at the highest address: ScanLine(y) is the last row plus (height - 1 - y) rows,
    // and it is the last row's start that is aligned to 64 bytes.
    EXPECT_EQ(top, bottom + 3 * b.RowLen());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bottom) % 64, 0u);
    EXPECT_EQ(b.ScanLine(4), nullptr);
    EXPECT_EQ(b.ScanLine(-1), nullptr);
    // An origin of 1 turns the order top-down.
    b.SetOrigin(1);
    EXPECT_EQ(b.ScanLine(3), b.ScanLine(0) + 3 * b.RowLen());
}

TEST(TOVBitmap, OriginChangeKeepsContent) {
    TOVBitmap b, before;
    ASSERT_TRUE(b.Allocate(6, 5, ov24RGB));
    Pattern(b);
    before.Assign(b);
    // Changing the origin moves the rows as well, so every pixel reads the same as before.
    b.SetOrigin(1);
    EXPECT_TRUE(SamePixels(b, before));
}

class TOVBitmapFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps folders from parallel test runs apart.
        folder_ = std::filesystem::temp_directory_path() / ("ovbitmap-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        GlobalSettings().SetDefaultTempFolder(folder_.string());
    }
    void TearDown() override {
        // Clears the setting before the folder goes, so no later test writes into a removed
        // directory.
        GlobalSettings().SetDefaultTempFolder("");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(TOVBitmapFile, LargeStoreGoesToAnUnlinkedTemporaryFileAndComesBack) {
    TOVBitmap b;
    b.SetMemoryThreshold(1000);
    // 100 pixels at 3 bytes make a 300-byte row, already aligned; 20 rows exceed the threshold of
    // 1000 bytes.
    ASSERT_TRUE(b.Allocate(100, 20, ov24RGB));  // 6000 bytes
    EXPECT_EQ(b.Location(), ovFile);
    const std::string name = b.FileBuffer().FileName();
    EXPECT_EQ(name.rfind(folder_.string() + "/IMG-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // The name is the folder, "/IMG-", eight characters and ".tmp".
    EXPECT_EQ(name.size(), folder_.string().size() + std::strlen("/IMG-12345678.tmp"));
    // Delete-on-close: nothing is left to clean up, even after a crash.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    // 10 pixels take 30 bytes, padded to 32, so 10 rows come to 320 bytes, under the threshold:
    // the store goes back to memory and the file name is cleared.
    ASSERT_TRUE(b.Allocate(10, 10, ov24RGB));
    EXPECT_EQ(b.Location(), ovMemory);
    EXPECT_TRUE(b.FileBuffer().FileName().empty());
}

TEST_F(TOVBitmapFile, FileAndMemoryLocationsHoldTheSameImage) {
    TOVBitmap memory, file;
    // A threshold of 0 sends every allocation of this bitmap to a file.
    file.SetMemoryThreshold(0);
    ASSERT_TRUE(memory.Allocate(37, 23, ov24RGB));
    Pattern(memory);
    file.Assign(memory);
    ASSERT_EQ(file.Location(), ovFile);
    EXPECT_TRUE(SamePixels(memory, file));

    // Every operation reads the same through either store.
    for (TOVBitmap* b : {&memory, &file}) {
        b->SetWidth(30);
        b->SetHeight(25);
        ASSERT_TRUE(b->SetPixelFormat(ov8g));
        ASSERT_TRUE(b->SetPixelFormat(ov24RGB));
    }
    EXPECT_EQ(file.Location(), ovFile);
    EXPECT_TRUE(SamePixels(memory, file));
    TOVBitmap back;
    back.Assign(file);
    EXPECT_TRUE(SamePixels(back, memory));
}

TEST(TOVBitmap, SegmentsWhenNoSingleBlockCanBeHad) {
    const int64_t saved = g_oneBlockLimit;
    // 4000 × 4000 × 3 = 48,000,000 bytes is more than 40 MiB (41,943,040), so no single block is
    // allowed.
    g_oneBlockLimit = 40 << 20;
    TOVBitmap b, reference;
    ASSERT_TRUE(b.Allocate(4000, 4000, ov24RGB));  // 48 MB in 4 segments of 12 MB
    // Put back straight after the allocation, so that the copy below goes into a single block.
    g_oneBlockLimit = saved;
    EXPECT_EQ(b.Location(), ovMemory);
    EXPECT_TRUE(b.IsSegmented());
    EXPECT_EQ(b.ScanLine(1), b.ScanLine(0) + b.RowLen());  // top-down inside a segment
    // The last byte of the last row, since a row holds 4000 × 3 = 12000 bytes.
    b.ScanLine(3999)[11999] = 7;
    reference.Assign(b);
    EXPECT_FALSE(reference.IsSegmented());
    EXPECT_EQ(reference.ScanLine(3999)[11999], 7);
}

TEST(TOVBitmap, QImageLocationRefusesFormatsAQImageCannotHold) {
    const TOVPixelFormat refused[] = {ov32f, ovCMYK, ovRGB48, ovCIELab};
    for (TOVPixelFormat f : refused) {
        TOVBitmap b;
        // The QImage location holds the pixels in a QImage, so formats without a QImage
        // counterpart are refused and nothing is left behind.
        b.SetLocation(ovTBitmap);
        EXPECT_FALSE(b.Allocate(4, 4, f)) << PixelFormatName(f);
        EXPECT_TRUE(b.IsEmpty());
    }
    TOVBitmap gray16;
    gray16.SetLocation(ovTBitmap);
    ASSERT_TRUE(gray16.Allocate(4, 4, ov16g));
    // 16-bit gray is accepted but stored as 8-bit gray.
    EXPECT_EQ(gray16.PixelFormat(), ov8g);
}

TEST(TOVBitmap, WrapsAQImageWithoutCopying) {
    QImage image(3, 2, QImage::Format_BGR888);
    image.fill(QColor(10, 20, 30));
    TOVBitmap b;
    // The QImage keeps its own pixels: a write through ScanLine shows up in image.pixel, and row 1
    // of the bitmap is row 1 of the image.
    ASSERT_TRUE(b.EncapsulateQImage(&image, true));
    EXPECT_EQ(b.PixelFormat(), ov24RGB);
    EXPECT_EQ(b.Width(), 3);
    b.ScanLine(1)[0] = 99;  // blue of the bottom-left pixel
    EXPECT_EQ(qBlue(image.pixel(0, 1)), 99);
    EXPECT_EQ(qRed(image.pixel(0, 1)), 10);
    // The owner changes the image behind the bitmap's back; the getters notice.
    image = QImage(8, 5, QImage::Format_Grayscale8);
    // The getters read the wrapped image each time, so they follow the reassignment.
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.PixelFormat(), ov8g);
}

TEST(TOVBitmap, FillColourAndAlpha) {
    TOVBitmap b;
    // Filling with the transparent colour makes an alpha channel whose pixels are 0.
    ASSERT_TRUE(b.Allocate(2, 2, kTransparentColor, 255));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->ScanLine(1)[1], 0);

    TOVBitmap c;
    ASSERT_TRUE(c.Allocate(2, 2, TColor(0x0000FF), 255));  // red, opaque
    EXPECT_FALSE(c.HasAlphaChannel());
    // TColor keeps red in its low byte, and pixels are stored blue first, so red lands at byte 2;
    // an opaque fill makes no alpha channel.
    EXPECT_EQ(c.ScanLine(0)[2], 255);
    EXPECT_EQ(c.ScanLine(0)[0], 0);

    TOVBitmap d;
    ASSERT_TRUE(d.Allocate(2, 2, TColor(0), 100));
    ASSERT_TRUE(d.HasAlphaChannel());
    // A partial alpha makes a channel filled with that value.
    EXPECT_EQ(d.AlphaChannel()->ScanLine(0)[0], 100);
}

TEST(TOVBitmap, AlphaChannelIsCreatedOpaqueAndDroppedWhenAllOpaque) {
    TOVBitmap b;
    ASSERT_TRUE(b.Allocate(3, 3, ov24RGB));
    // Asking for the channel creates it: 8-bit gray and fully opaque.
    TOVBitmap* a = b.AlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsAlpha());
    EXPECT_EQ(a->PixelFormat(), ov8g);
    EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha channel has none of its own
    EXPECT_TRUE(b.HasAlphaChannel(false));
    // The check with true drops a channel that is wholly opaque, so the next call with false finds
    // none either.
    EXPECT_FALSE(b.HasAlphaChannel(true));
    EXPECT_FALSE(b.HasAlphaChannel(false));

    b.AlphaChannel()->ScanLine(0)[0] = 0;
    // One transparent pixel makes the channel count again, and it is kept.
    EXPECT_TRUE(b.HasAlphaChannel(true));
    // The channel follows the width and keeps its pixels.
    b.SetWidth(5);
    EXPECT_EQ(b.AlphaChannel()->Width(), 5);
    EXPECT_EQ(b.AlphaChannel()->ScanLine(0)[0], 0);
}

TEST(TOVBitmap, RemoveAlphaChannelMergesOverTheBackground) {
    TOVBitmap b;
    ASSERT_TRUE(b.Allocate(1, 1, TColor(0xFFFFFF), 0));
    b.AlphaChannel()->ScanLine(0)[0] = 128;
    // Blends a white pixel at alpha 128 over the black background.
    b.RemoveAlphaChannel(true, TColor(0x000000));
    EXPECT_FALSE(b.HasAlphaChannel());
    // 0 + (255 * (128 << 10)) >> 18 = 127
    EXPECT_EQ(b.ScanLine(0)[0], 127);
}

TEST(TOVBitmap, SetWidthKeepsTheOverlap) {
    TOVBitmap b, before;
    ASSERT_TRUE(b.Allocate(4, 3, ov24RGB));
    Pattern(b);
    before.Assign(b);
    b.SetHeight(5);
    b.SetWidth(2);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 5);
    // The first 2 pixels, 6 bytes, of each of the 3 old rows survive both changes.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(b.ScanLine(y), before.ScanLine(y), 6), 0) << y;
}

TEST(TOVBitmap, ResizePlacesByAlignmentAndFills) {
    TOVBitmap b;
    ASSERT_TRUE(b.Allocate(2, 2, ov8g));
    b.Fill(9);
    // The old 2 × 2 block lands in columns 2 to 3 and rows 2 to 3, and the rest is filled with 0.
    b.Resize(4, 4, 0, 255, ovhaRight, ovvaBottom);
    ASSERT_EQ(b.Width(), 4);
    EXPECT_EQ(b.ScanLine(0)[0], 0);
    EXPECT_EQ(b.ScanLine(3)[3], 9);
    EXPECT_EQ(b.ScanLine(2)[2], 9);
    EXPECT_EQ(b.ScanLine(1)[3], 0);
    // A negative size raises instead of returning false.
    EXPECT_THROW(b.Resize(-1, 2, 0, 255, ovhaLeft, ovvaTop), EOVException);

    TOVBitmap t;
    ASSERT_TRUE(t.Allocate(1, 1, ov24RGB));
    // A transparent fill gives the new area alpha 0, while the old pixel gets alpha 255.
    t.Resize(2, 1, kTransparentColor, 255, ovhaLeft, ovvaTop);
    ASSERT_TRUE(t.HasAlphaChannel());
    EXPECT_EQ(t.AlphaChannel()->ScanLine(0)[0], 255);
    EXPECT_EQ(t.AlphaChannel()->ScanLine(0)[1], 0);
}

TEST(TOVBitmap, EnsurePixelFormatFollowsTheFallbackList) {
    struct Case { TOVPixelFormat from; uint32_t allowed; TOVPixelFormat expected; };
    // allowed has one bit per format. A palette image goes to 24-bit colour rather than gray,
    // 1-bit gray prefers 16-bit gray over colour, and when nothing on the fallback list is allowed
    // the highest allowed format is used.
    const Case cases[] = {
        {ov8p, (1u << ov8g) | (1u << ov24RGB), ov24RGB},
        {ov1g, (1u << ov24RGB) | (1u << ov16g), ov16g},
        {ov24RGB, (1u << ov8g) | (1u << ov16g), ov16g},
        {ovCMYK, 1u << ov32RGB, ov32RGB},  // none in the list: the highest allowed
        {ov8g, 1u << ov8g, ov8g},
    };
    for (const Case& c : cases) {
        TOVBitmap b;
        ASSERT_TRUE(b.Allocate(2, 2, c.from));
        b.EnsurePixelFormat(c.allowed);
        EXPECT_EQ(b.PixelFormat(), c.expected) << PixelFormatName(c.from);
    }
}

TEST(TOVBitmap, IsAllWhiteLooksOnlyAtPixelBytes) {
    TOVBitmap b;
    ASSERT_TRUE(b.Allocate(3, 2, ov8g));
    b.Fill(255);
    EXPECT_TRUE(b.Full());
    // A row of 3 gray pixels takes 4 bytes, so index 3 is padding.
    b.ScanLine(0)[3] = 0;  // padding
    EXPECT_TRUE(b.IsAllWhite());
    b.ScanLine(1)[2] = 254;
    EXPECT_FALSE(b.IsAllWhite());
    EXPECT_FALSE(b.Full());
}

TEST(TOVBitmap, AssignCopiesPaletteAlphaAndDropsOwnAlpha) {
    TOVBitmap source, target;
    ASSERT_TRUE(source.Allocate(2, 2, ov8p));
    source.Palette()[1] = TRGB{1, 2, 3};
    source.AlphaChannel()->ScanLine(0)[0] = 7;
    // Assign copies the palette and the alpha channel.
    target.Assign(source);
    EXPECT_EQ(target.Palette()[1], (TRGB{1, 2, 3}));
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_EQ(target.AlphaChannel()->ScanLine(0)[0], 7);

    TOVBitmap opaque;
    ASSERT_TRUE(opaque.Allocate(1, 1, ov24RGB));
    target.Assign(opaque);
    // Assigning an image without alpha drops the target's own channel.
    EXPECT_FALSE(target.HasAlphaChannel());

    TOVBitmap keeps;
    ASSERT_TRUE(keeps.Allocate(1, 1, ov24RGB));
    keeps.AlphaChannel()->ScanLine(0)[0] = 5;
    // CopyImage keeps the target's alpha channel.
    keeps.CopyImage(opaque);
    ASSERT_TRUE(keeps.HasAlphaChannel());
    EXPECT_EQ(keeps.AlphaChannel()->ScanLine(0)[0], 5);
}

TEST(TOVBitmap, PushAndPopState) {
    TOVBitmap b;
    ASSERT_TRUE(b.Allocate(2, 2, ov8g));
    b.Fill(1);
    b.PushState();
    b.Fill(2);
    ASSERT_TRUE(b.Allocate(3, 3, ov24RGB));
    // Pop restores both the format and the pixels saved by Push; a second pop fails because
    // nothing is left to restore.
    ASSERT_TRUE(b.PopState());
    EXPECT_EQ(b.PixelFormat(), ov8g);
    EXPECT_EQ(b.ScanLine(1)[1], 1);
    EXPECT_FALSE(b.PopState());
}

TEST(TOVBitmap, ChangeEventsAndModified) {
    TOVBitmap b;
    int changes = 0;
    b.OnChange = [&](TOVBitmap&) { ++changes; };
    b.Allocate(0, 0, ov8g);  // fires even when it fails
    EXPECT_EQ(changes, 1);
    b.Allocate(2, 2, ov8g);
    b.Fill(3);
    // One event for the failed allocation, one for the allocation and one for the fill: 3 in all.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(b.Modified());
}

TEST(TOVBitmap, WrappedMemoryIsNotFreed) {
    std::vector<uint8_t> pixels(8 * 2, 0);
    pixels[8] = 42;  // second row in memory = top row, bottom-up
    {
        TOVBitmap b;
        // 2 pixels at 24 bits make 6 bytes, padded to 8 per row; rows are bottom-up, so row 0 of
        // the image starts at byte 8.
        b.EncapsulateMemory(pixels.data(), 2, 2, ov24RGB, 0, true);
        EXPECT_EQ(b.ScanLine(0)[0], 42);
        b.ScanLine(1)[0] = 5;
    }
    // Writes reach the caller's vector, and destroying the bitmap leaves the vector usable.
    EXPECT_EQ(pixels[0], 5);
}

TEST(TOVBitmap, VirtualModeAsksTheProvider) {
    TOVBitmap b;
    // Rows come from the provider, called with the row index and a buffer to fill.
    b.SetVirtual([](int row, uint8_t* buffer) { buffer[0] = uint8_t(row * 10); });
    ASSERT_TRUE(b.Allocate(1, 3, ov8g));
    EXPECT_EQ(b.ScanLine(2)[0], 20);
}

}  // namespace

#include "image/ov_dib_bitmap.h"
#include "image/ov_work_bitmap.h"

namespace {

TEST(TOVDibbitmap, QImageDrawsIntoTheSamePixels) {
    TOVDibbitmap d;
    // This class takes a bit count rather than a pixel format, and a zero width is refused.
    EXPECT_FALSE(d.Allocate(0, 5, 24));
    ASSERT_TRUE(d.Allocate(3, 2, 24));
    EXPECT_EQ(d.RowLen(), 12);
    d.Image().setPixel(1, 1, qRgb(200, 100, 50));
    // The QImage draws into the bitmap's own rows: pixel 1 of row 1 starts at byte 3, blue first,
    // so red is at byte 5.
    EXPECT_EQ(d.ScanLine(1)[3], 50);   // blue first
    EXPECT_EQ(d.ScanLine(1)[5], 200);
    // The width of this class cannot be changed after allocation.
    EXPECT_THROW(d.SetWidth(4), EOVException);
}

TEST(TOVWorkBitmap, RowsAreContiguousTopDown) {
    TOVWorkBitmap w;
    w.Allocate(5, 3, 24);
    // 5 pixels at 24 bits take 15 bytes, padded to 16, and rows follow each other top-down.
    EXPECT_EQ(w.RowLen(), 16);
    EXPECT_EQ(w.ScanLine(2), w.ScanLine(0) + 32);
    // This class reports a bad size by raising std::bad_alloc instead of returning false.
    EXPECT_THROW(w.Allocate(0, 3, 24), std::bad_alloc);
}

}  // namespace
