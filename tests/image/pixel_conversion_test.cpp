/*
 * Checks TOVBitmap's in-place conversion through SetPixelFormat. Each case builds a one-row bitmap
 * from raw bytes, converts it, and compares the leading bytes of row 0 with the expected bytes.
 * The table pins the arithmetic of single conversions. The other tests cover palette lookup, a
 * display range that stretches gray once, exact round trips through wider formats, near round
 * trips through CMYK, palette building, and thresholding to one bit.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/ov_bitmap.h"

namespace {

// One-row bitmap of the given bytes.
void MakeRow(TOVBitmap& b, TOVPixelFormat format, int width, const std::vector<uint8_t>& bytes) {
    // ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failed allocation.
    ASSERT_TRUE(b.Allocate(width, 1, format));
    std::memcpy(b.ScanLine(0), bytes.data(), bytes.size());
}

// count must not exceed the bytes of row 0.
std::vector<uint8_t> Row(const TOVBitmap& b, size_t count) {
    return std::vector<uint8_t>(b.ScanLine(0), b.ScanLine(0) + count);
}

struct ConversionCase {
    const char* name;
    TOVPixelFormat from;
    std::vector<uint8_t> in;
    TOVPixelFormat to;
    std::vector<uint8_t> out;
};

TEST(PixelConversion, RulesOfTheListedConversions) {
    // Multi-byte samples are stored low byte first: 14754 is 0x39A2, listed as A2 39. Widening
    // repeats each byte, so 3 becomes 0x0303, and reverses B,G,R to R,G,B. Narrowing keeps the
    // high byte, so 48 to 24 gives 0x56, 0x34, 0x12. In 1g the leading bit is the first pixel, and
    // a set bit is white.
    const ConversionCase cases[] = {
        // (R*21 + G*71 + B*8) div 100 with B,G,R = 10,20,200: (4200 + 1420 + 80) / 100 = 57
        {"24 to 8g", ov24RGB, {10, 20, 200}, ov8g, {57}},
        // (200*54484 + 20*183241 + 10*19275) / 1000 = 14754
        {"24 to 16g", ov24RGB, {10, 20, 200}, ov16g, {0xA2, 0x39}},
        {"24 to 48", ov24RGB, {1, 2, 3}, ovRGB48, {0x03, 0x03, 0x02, 0x02, 0x01, 0x01}},
        {"24 to 32", ov24RGB, {1, 2, 3}, ov32RGB, {1, 2, 3, 255}},
        // k = 200; C = 200*255/200 = 255, M = 20*255/200 = 25, Y = 10*255/200 = 12
        {"24 to CMYK", ov24RGB, {10, 20, 200}, ovCMYK, {255, 25, 12, 200}},
        {"black to CMYK", ov24RGB, {0, 0, 0}, ovCMYK, {255, 255, 255, 0}},
        // R = 255*200/255, G = 25*200/255 = 19, B = 12*200/255 = 9
        {"CMYK to 24", ovCMYK, {255, 25, 12, 200}, ov24RGB, {9, 19, 200}},
        {"48 to 24", ovRGB48, {0xFF, 0x12, 0x00, 0x34, 0x99, 0x56}, ov24RGB, {0x56, 0x34, 0x12}},
        {"1g to 24", ov1g, {0x80}, ov24RGB, {255, 255, 255, 0, 0, 0}},
        {"8g to 24", ov8g, {77}, ov24RGB, {77, 77, 77}},
        {"16g to 24", ov16g, {0x34, 0x12}, ov24RGB, {0x12, 0x12, 0x12}},
        {"32 to 24", ov32RGB, {4, 5, 6, 0}, ov24RGB, {4, 5, 6}},
        {"8g to 16g", ov8g, {0x80}, ov16g, {0x80, 0x80}},
        {"white to Lab", ov24RGB, {255, 255, 255}, ovCIELab, {255, 128, 128}},
        {"black to Lab", ov24RGB, {0, 0, 0}, ovCIELab, {0, 128, 128}},
        {"Lab to white", ovCIELab, {255, 128, 128}, ov24RGB, {255, 255, 255}},
    };
    for (const ConversionCase& c : cases) {
        TOVBitmap b;
        // Width is the bytes' bits over the format's bits per pixel, so 3 bytes of ov24RGB give 1
        // pixel. One ov1g byte is taken as 2 pixels, since only those are compared.
        const int width = c.from == ov1g ? 2 : int(c.in.size() * 8 / kPixelFormatBits[c.from]);
        MakeRow(b, c.from, width, c.in);
        ASSERT_TRUE(b.SetPixelFormat(c.to)) << c.name;
        EXPECT_EQ(b.PixelFormat(), c.to) << c.name;
        EXPECT_EQ(Row(b, c.out.size()), c.out) << c.name;
    }
}

TEST(PixelConversion, PaletteLookup) {
    TOVBitmap b;
    // Indices 1 then 0, so the first pixel takes palette entry 1.
    MakeRow(b, ov8p, 2, {1, 0});
    b.Palette()[0] = TRGB{1, 2, 3};
    b.Palette()[1] = TRGB{4, 5, 6};
    ASSERT_TRUE(b.SetPixelFormat(ov24RGB));
    EXPECT_EQ(Row(b, 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    // Leaving the indexed format drops the palette.
    EXPECT_TRUE(b.Palette().empty());
}

TEST(PixelConversion, DisplayRangeStretchesGrayAndIsClearedAfterwards) {
    TOVBitmap b;
    MakeRow(b, ov8g, 4, {10, 20, 30, 60});
    b.SetDisplayRange(20, 40);
    // With range 20..40, 10 and 20 give 0, 30 gives floor(10 / 20 * 255 + 0.5) = 128, and 60 gives
    // 255.
    ASSERT_TRUE(b.SetPixelFormat(ov24RGB));
    // <= low: 0; above high: 255; else floor((v - low) / (high - low) * 255 + 0.5)
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 128, 128, 128, 255, 255, 255};
    EXPECT_EQ(Row(b, 12), expected);
    ASSERT_TRUE(b.SetPixelFormat(ov8g));
    // The range set before the first conversion is not applied to this second one.
    ASSERT_TRUE(b.SetPixelFormat(ov24RGB));
    EXPECT_EQ(Row(b, 3), (std::vector<uint8_t>{0, 0, 0}));  // no second stretch
}

TEST(PixelConversion, RoundTripsThroughWiderFormatsAreExact) {
    const TOVPixelFormat wider[] = {ov32RGB, ovRGB48};
    for (TOVPixelFormat f : wider) {
        TOVBitmap b;
        std::vector<uint8_t> bytes;
        // 13 is odd, so i * 13 + 7 hits every byte value, three times over 768 bytes.
        for (int i = 0; i < 3 * 256; ++i) bytes.push_back(uint8_t(i * 13 + 7));
        MakeRow(b, ov24RGB, 256, bytes);
        ASSERT_TRUE(b.SetPixelFormat(f));
        ASSERT_TRUE(b.SetPixelFormat(ov24RGB));
        EXPECT_EQ(Row(b, bytes.size()), bytes) << PixelFormatName(f);
    }
}

TEST(PixelConversion, LossyRoundTripsStayClose) {
    // CMYK loses at most the rounding of one division.
    const std::pair<TOVPixelFormat, int> formats[] = {{ovCMYK, 1}};
    for (auto [f, tolerance] : formats) {
        TOVBitmap b;
        std::vector<uint8_t> bytes;
        // 29 is odd, so the 600 bytes spread over the whole byte range.
        for (int i = 0; i < 3 * 200; ++i) bytes.push_back(uint8_t(i * 29 + 3));
        MakeRow(b, ov24RGB, 200, bytes);
        ASSERT_TRUE(b.SetPixelFormat(f));
        ASSERT_TRUE(b.SetPixelFormat(ov24RGB));
        const std::vector<uint8_t> back = Row(b, bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_NEAR(back[i], bytes[i], tolerance) << PixelFormatName(f) << " byte " << i;
    }
}

TEST(PixelConversion, FewColoursSurviveAPaletteRoundTrip) {
    TOVBitmap b;
    const std::vector<uint8_t> bytes = {1, 2, 3, 200, 100, 50, 1, 2, 3, 0, 0, 0};
    MakeRow(b, ov24RGB, 4, bytes);
    // Three distinct colours fit in the palette, which still reports 256 entries.
    ASSERT_TRUE(b.SetPixelFormat(ov8p));
    EXPECT_EQ(b.Palette().size(), 256u);
    ASSERT_TRUE(b.SetPixelFormat(ov24RGB));
    EXPECT_EQ(Row(b, bytes.size()), bytes);
}

TEST(PixelConversion, GrayToBlackAndWhiteAndBack) {
    TOVBitmap b;
    MakeRow(b, ov8g, 9, {0, 255, 127, 128, 255, 0, 0, 0, 255});
    // 127 falls to 0 and 128 rises to 1. The first eight pixels become bits 01011000 = 0x58, and
    // the ninth sets the top bit of the next byte, 0x80.
    ASSERT_TRUE(b.SetPixelFormat(ov1g));
    EXPECT_EQ(Row(b, 2), (std::vector<uint8_t>{0x58, 0x80}));
    ASSERT_TRUE(b.SetPixelFormat(ov8g));
    EXPECT_EQ(Row(b, 9), (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 0, 255}));
}

}  // namespace
