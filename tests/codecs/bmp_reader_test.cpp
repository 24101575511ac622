/*
 * Drives the BMP reader through the TOvantaIO front end with files built field by field by
 * bmpfixture, and checks the decoded rows, the facts left in io.Params() and the aborts on bad
 * input. Load wraps the bytes in a memory stream and names ftBMP, so format detection plays no
 * part. The built-in formats are registered once, before the suite's first test. Within one test,
 * io and its bitmap carry over from load to load. Flags set on io.Params() therefore hold for
 * every later load in that test, and a bitmap allocated before a load is what the reader starts
 * from. Pixel bytes come back in file order: blue, green, red.
 */
#include "codecs/bmp_reader.h"

#include <cstring>
#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "codecs/builtin_codecs.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/ovanta_io.h"

using namespace bmpfixture;

namespace {

class BmpReader : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every Load below can find the reader for ftBMP.
    static void SetUpTestSuite() { RegisterBuiltInFileFormats(); }

    // Loads through the front end; false when it aborted.
    bool Load(const Bytes& file) {
        TOVMemoryStream stream(file);
        return io.LoadFromStream(stream, ftBMP);
    }
    // io owns this bitmap; the abort and run-length tests allocate it before loading.
    TOVBitmap& B() { return *io.Bitmap(); }
    // Reads three bytes at 3 * x of row y, so it suits only 24-bit results; red therefore reads
    // {0, 0, 255}.
    std::vector<uint8_t> Pixel(int x, int y) {
        const uint8_t* p = B().ScanLine(y) + 3 * x;
        return {p[0], p[1], p[2]};
    }

    TOvantaIO io;
};

// 2 x 2, 24 bits, rows padded to 8 bytes; stored bottom row first.
const Bytes k24Pixels = {
    1, 2, 3, 4, 5, 6, 0, 0,        // bottom row: (1,2,3) (4,5,6)
    7, 8, 9, 10, 11, 12, 0, 0,     // top row: (7,8,9) (10,11,12)
};

// The bottom-up file stores its top row (7..12) second, so bitmap row 0 gets 7, 8, 9, and the
// first stored row (1..6) lands in row 1, giving 4, 5, 6 at (1, 1).
TEST_F(BmpReader, TwentyFourBitsBottomUpAndTopDownTwinsAreIdentical) {
    Info info;
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, k24Pixels)));
    EXPECT_EQ(B().PixelFormat(), ov24RGB);
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(Pixel(1, 1), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(io.Params().BMP_HeaderKind, bmpWindows3);
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    EXPECT_EQ(io.Params().ImageCount, 1);

    // The first result is copied because the next Load writes into the same bitmap.
    TOVBitmap bottomUp;
    bottomUp.Assign(B());
    // A negative height marks rows stored top first; Params then reports the height as 2, not -2.
    info.height = -2;
    const Bytes topDownPixels = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, topDownPixels)));
    EXPECT_EQ(io.Params().Height(), 2);
    // Six bytes cover the row's two 3-byte pixels and nothing past them.
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(B().ScanLine(y), bottomUp.ScanLine(y), 6), 0) << y;
}

TEST_F(BmpReader, EveryHeaderKindReadsTheSamePixels) {
    struct Case { uint32_t size; int kind; };
    // Sizes 52 and 200 are no known header and report bmpOther. The fixture pads them with zeros,
    // and for 56 and up (but not 64) it writes four zero masks, which must change nothing under
    // compression 0.
    const Case cases[] = {{40, bmpWindows3}, {56, bmpBitFields}, {64, bmpOS2v2}, {108, bmpVersion4},
                          {124, bmpVersion5}, {52, bmpOther}, {200, bmpOther}};
    for (const Case& c : cases) {
        Info info;
        info.headerSize = c.size;
        ASSERT_TRUE(Load(File(InfoHeader(info), {}, k24Pixels))) << c.size;
        EXPECT_EQ(io.Params().BMP_HeaderKind, c.kind) << c.size;
        // (1, 0) is the second pixel of the top row, stored last in the file.
        EXPECT_EQ(Pixel(1, 0), (std::vector<uint8_t>{10, 11, 12})) << c.size;
    }
}

// 0xB0 is 1011 0000: pixels 0, 2 and 3 use entry 1, the rest entry 0.
TEST_F(BmpReader, OneBitPalettes) {
    // One row of 8 pixels 10110000, padded to 4 bytes.
    const Bytes pixels = {0xB0, 0, 0, 0};
    Info info;
    info.width = 8;
    info.height = 1;
    info.bitCount = 1;
    info.coloursUsed = 2;

    // With white as entry 0 the bits are flipped so that a set bit means white: ~0xB0 is 0x4F.
    ASSERT_TRUE(Load(File(InfoHeader(info), Palette({{255, 255, 255}, {0, 0, 0}}), pixels)));
    EXPECT_EQ(B().PixelFormat(), ov1g);
    EXPECT_EQ(B().ScanLine(0)[0], 0x4F);  // white, black: inverted so that 1 is white

    // Black as entry 0 already matches that meaning, so the byte stays 0xB0.
    ASSERT_TRUE(Load(File(InfoHeader(info), Palette({{0, 0, 0}, {255, 255, 255}}), pixels)));
    EXPECT_EQ(B().PixelFormat(), ov1g);
    EXPECT_EQ(B().ScanLine(0)[0], 0xB0);

    // red (entry 0) and blue (entry 1)
    ASSERT_TRUE(Load(File(InfoHeader(info), Palette({{0, 0, 255}, {255, 0, 0}}), pixels)));
    // Two colours that are not black and white are expanded to 24 bits; ColorMap keeps the two
    // entries that coloursUsed declared.
    ASSERT_EQ(B().PixelFormat(), ov24RGB);
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{255, 0, 0}));  // set bit: blue
    EXPECT_EQ(Pixel(1, 0), (std::vector<uint8_t>{0, 0, 255}));  // clear bit: red
    EXPECT_EQ(io.Params().ColorMap.size(), 2u);

    // The flag stays set on io for every later load in this test; even so, a coloured two-entry
    // palette comes back as ov1g.
    io.Params().NativePixelFormat = true;
    ASSERT_TRUE(Load(File(InfoHeader(info), Palette({{0, 0, 255}, {255, 0, 0}}), pixels)));
    EXPECT_EQ(B().PixelFormat(), ov1g);
}

// The indices are 1, 0, 2. At 4 bits, 0x10 holds 1 then 0 and 0x20 holds 2. At 8 bits each index
// takes one byte, and a fourth byte pads the row to 4.
TEST_F(BmpReader, FourAndEightBitIndices) {
    struct Case { uint16_t bits; Bytes pixels; };
    // Three pixels with the indices 1, 0, 2.
    const Case cases[] = {{4, {0x10, 0x20, 0, 0}}, {8, {1, 0, 2, 0}}};
    const Bytes palette = Palette({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    for (const Case& c : cases) {
        Info info;
        info.width = 3;
        info.height = 1;
        info.bitCount = c.bits;
        info.coloursUsed = 3;
        // Reset in each case because the native load below leaves the flag set.
        io.Params().NativePixelFormat = false;
        ASSERT_TRUE(Load(File(InfoHeader(info), palette, c.pixels))) << c.bits;
        ASSERT_EQ(B().PixelFormat(), ov24RGB);
        EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{40, 50, 60})) << c.bits;
        EXPECT_EQ(Pixel(2, 0), (std::vector<uint8_t>{70, 80, 90})) << c.bits;
        // BitsPerSample reports the index width, 4 or 8, not the 8-bit channels of the result.
        EXPECT_EQ(io.Params().BitsPerSample, c.bits);

        io.Params().NativePixelFormat = true;
        ASSERT_TRUE(Load(File(InfoHeader(info), palette, c.pixels))) << c.bits;
        ASSERT_EQ(B().PixelFormat(), ov8p);
        EXPECT_EQ(B().ScanLine(0)[0], 1);
        EXPECT_EQ(B().ScanLine(0)[2], 2);
        EXPECT_EQ(B().Palette()[2], (TRGB{70, 80, 90}));
        // The palette is sized 2^bits, 16 or 256, although only three entries are given.
        EXPECT_EQ(B().PaletteUsed(), c.bits == 4 ? 16 : 256);
    }
}

// Index 200 with a one-entry palette reads as black, and the load still succeeds.
TEST_F(BmpReader, IndexBeyondThePaletteIsBlack) {
    Info info;
    info.width = 1;
    info.height = 1;
    info.bitCount = 8;
    info.coloursUsed = 1;
    ASSERT_TRUE(Load(File(InfoHeader(info), Palette({{10, 20, 30}}), {200, 0, 0, 0})));
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(BmpReader, RunLengthEncoding) {
    const Bytes palette = Palette({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    // The data comes in pairs (count, index). Then 0 0 ends a row, 0 1 ends the image, 0 2 moves
    // by (dx, dy), and in RLE8, 0 n with n > 2 starts n literal indices padded to an even count.
    // In the first case, 4 of index 1 fill the bottom row, then 2 of index 2 and 2 of index 3 fill
    // the top.
    struct Case { const char* name; uint16_t bits; uint32_t compression; Bytes data; std::vector<uint8_t> rows; };
    // 4 x 2 image; rows listed top row first as blue bytes (the palette entry), 9 = never written.
    const Case cases[] = {
        {"RLE8 runs and row ends", 8, 1, {4, 1, 0, 0, 2, 2, 2, 3, 0, 1}, {2, 2, 3, 3, 1, 1, 1, 1}},
        {"RLE8 literal run, padded", 8, 1, {0, 3, 1, 2, 3, 0, 1, 2, 0, 1}, {9, 9, 9, 9, 1, 2, 3, 2}},
        {"RLE8 delta leaves pixels alone", 8, 1, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {9, 9, 9, 3, 1, 9, 9, 9}},
        {"RLE8 end of image in the middle", 8, 1, {2, 1, 0, 1, 2, 2}, {9, 9, 9, 9, 1, 1, 9, 9}},
        {"RLE8 run past the width is cut", 8, 1, {9, 3, 0, 0, 1, 2, 0, 1}, {2, 9, 9, 9, 3, 3, 3, 3}},
        {"RLE4 nibble pairs", 4, 2, {4, 0x12, 0, 0, 3, 0x30, 0, 1}, {3, 0, 3, 9, 1, 2, 1, 2}},
        {"RLE4 literal run", 4, 2, {0, 3, 0x12, 0x30, 0, 1}, {9, 9, 9, 9, 1, 2, 3, 9}},
    };
    // In the delta case, one pixel of index 1 goes at x 0. A move of 2 right and 1 row up (rows go
    // upward from the bottom) then puts index 3 at x 3 of the top row.
    for (const Case& c : cases) {
        Info info;
        info.width = 4;
        info.height = 2;
        info.bitCount = c.bits;
        info.compression = c.compression;
        info.coloursUsed = 4;
        io.Params().NativePixelFormat = true;  // indices are easier to read back
        TOVMemoryStream stream(File(InfoHeader(info), palette, c.data));
        // Allocated after the stream is built and before the load; 9 lies outside the four-entry
        // palette, so it marks exactly the pixels the decoder skipped.
        B().Allocate(4, 2, ov8p);
        B().Fill(9);
        ASSERT_TRUE(io.LoadFromStream(stream, ftBMP)) << c.name;
        EXPECT_TRUE(io.Params().BMP_IsRLE);
        std::vector<uint8_t> rows;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) rows.push_back(B().ScanLine(y)[x]);
        // Same size and format: the store is kept, so untouched pixels still read 9.
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    io.Params().NativePixelFormat = false;
}

TEST_F(BmpReader, SixteenBitsDefaultAndBitFields) {
    Info info;
    info.width = 2;
    info.height = 1;
    info.bitCount = 16;
    // 555: pure red, pure white
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, {0x00, 0x7C, 0xFF, 0x7F})));
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{0, 0, 248}));
    EXPECT_EQ(Pixel(1, 0), (std::vector<uint8_t>{248, 248, 248}));
    EXPECT_EQ(io.Params().BitsPerSample, 5);

    // Compression 3 with a 40-byte header takes the three masks right after the header, so they go
    // where a palette would be.
    info.compression = 3;
    Bytes masks;
    Put32(masks, 0xF800);  // red
    Put32(masks, 0x07E0);  // green
    Put32(masks, 0x001F);  // blue
    // Read as 565, 0xF800 gives red 31, shown as 248. 0xFFFF also gives green 63, widened by a
    // shift of 2 to 252.
    ASSERT_TRUE(Load(File(InfoHeader(info), masks, {0x00, 0xF8, 0xFF, 0xFF})));
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{0, 0, 248}));
    EXPECT_EQ(Pixel(1, 0), (std::vector<uint8_t>{248, 252, 248}));
}

TEST_F(BmpReader, ThirtyTwoBitsAndAlpha) {
    Info info;
    info.width = 2;
    info.height = 1;
    info.bitCount = 32;
    // blue, green, red, alpha per pixel
    const Bytes varied = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    const Bytes zeroAlpha = {1, 2, 3, 0, 4, 5, 6, 0};

    // The alpha bytes vary in one sample and are all 0 in the other; alpha is returned as a
    // separate 8-bit bitmap.
    io.Params().BMP_UseAlpha = true;
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, varied)));
    EXPECT_EQ(Pixel(1, 0), (std::vector<uint8_t>{4, 5, 6}));
    ASSERT_TRUE(B().HasAlphaChannel());
    EXPECT_EQ(B().AlphaChannel()->ScanLine(0)[0], 0x80);
    EXPECT_EQ(B().AlphaChannel()->ScanLine(0)[1], 0xFF);

    ASSERT_TRUE(Load(File(InfoHeader(info), {}, zeroAlpha)));
    EXPECT_FALSE(B().HasAlphaChannel());  // a fourth byte that is always 0 is not alpha

    io.Params().BMP_UseAlpha = false;
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, varied)));
    EXPECT_FALSE(B().HasAlphaChannel());

    // Version 5 header with 10-bit channels in bits 20-29, 10-19, 0-9 and a 2-bit alpha.
    io.Params().BMP_UseAlpha = true;
    info.headerSize = 124;
    info.compression = 3;
    info.masks[0] = 0x3FF00000;
    info.masks[1] = 0x000FFC00;
    info.masks[2] = 0x000003FF;
    info.masks[3] = 0xC0000000;
    Bytes pixels;
    // Red 1023 / 4 = 255, green 512 / 4 = 128, blue 4 / 4 = 1, alpha 1 × 64 = 64. The second pixel
    // is 0 in every colour and has alpha 3, so its alpha byte is 192.
    Put32(pixels, 0x3FF00000 | (0x200u << 10) | 0x004 | 0x40000000);  // red max, green half, blue 4, alpha 1
    Put32(pixels, 0xC0000000);
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, pixels)));
    // 10 bits: value div 4; 2 bits: value times 64
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{1, 128, 255}));
    ASSERT_TRUE(B().HasAlphaChannel());
    EXPECT_EQ(B().AlphaChannel()->ScanLine(0)[0], 64);
    EXPECT_EQ(B().AlphaChannel()->ScanLine(0)[1], 192);
    io.Params().BMP_UseAlpha = false;
}

// The 32-bit value is 0x44332211 little-endian. The masks pick 0x22 as red, 0x33 as green and 0x44
// as blue, and 0x11 sits under no mask. No alpha channel appears although BMP_UseAlpha is on.
TEST_F(BmpReader, BitFieldsOfAThirtyTwoBitWindows3FileIgnoreAlpha) {
    Info info;
    info.width = 1;
    info.height = 1;
    info.bitCount = 32;
    info.compression = 3;
    Bytes masks;
    Put32(masks, 0x0000FF00);  // red in the second byte
    Put32(masks, 0x00FF0000);  // green in the third
    Put32(masks, 0xFF000000);  // blue in the fourth
    io.Params().BMP_UseAlpha = true;
    ASSERT_TRUE(Load(File(InfoHeader(info), masks, {0x11, 0x22, 0x33, 0x44})));
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{0x44, 0x33, 0x22}));
    EXPECT_FALSE(B().HasAlphaChannel());
    io.Params().BMP_UseAlpha = false;
}

TEST_F(BmpReader, OS2CoreHeaderWithThreeBytePalette) {
    // 2 x 1, 8 bits, palette of 256 three-byte entries (only two matter)
    Bytes palette = Palette({{5, 6, 7}, {8, 9, 10}}, true);
    // Padded to 256 entries so that File's offset puts the pixels after the full table of an 8-bit
    // image; index 1 reads entry {8, 9, 10}.
    palette.resize(256 * 3, 0);
    ASSERT_TRUE(Load(File(CoreHeader(2, 1, 8), palette, {1, 0, 0, 0})));
    EXPECT_EQ(io.Params().BMP_HeaderKind, bmpOS2v1);
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{8, 9, 10}));
    EXPECT_EQ(Pixel(1, 0), (std::vector<uint8_t>{5, 6, 7}));
}

TEST_F(BmpReader, BareDeviceIndependentBitmap) {
    Info info;
    Bytes dib = InfoHeader(info);
    Append(dib, k24Pixels);
    io.Params().BMP_BareDIB = true;
    const bool loaded = Load(dib);
    // Reset before the assertions, so the flag holds for this one load only.
    io.Params().BMP_BareDIB = false;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Pixel(0, 0), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(BmpReader, Resolution) {
    struct Case { int32_t ppm; int dpi; };
    // Pixels per metre times 0.0254, rounded: 3780 gives 96.01, 11811 gives 299.99 and 2835 gives
    // 72.01. 0 has nothing to convert and reads as 300.
    const Case cases[] = {{3780, 96}, {0, 300}, {11811, 300}, {2835, 72}};
    for (const Case& c : cases) {
        Info info;
        info.xPelsPerMeter = c.ppm;
        info.yPelsPerMeter = c.ppm;
        ASSERT_TRUE(Load(File(InfoHeader(info), {}, k24Pixels)));
        EXPECT_EQ(io.Params().DpiX, c.dpi) << c.ppm;
        EXPECT_EQ(io.Params().DpiY, c.dpi) << c.ppm;
    }
}

TEST_F(BmpReader, LyingHeadersEndInAborting) {
    struct Case { const char* name; Bytes file; };
    Info huge;
    // 0x7FFFFFFF in both, and 60000 x 60000 below, are 16 bytes of pixels claiming about 4.6e18
    // and 3.6e9 pixels.
    huge.width = 0x7FFFFFFF;
    huge.height = 0x7FFFFFFF;
    Info gigapixels;
    gigapixels.width = 60000;
    gigapixels.height = 60000;
    Info minHeight;
    minHeight.height = INT32_MIN;
    Info deep;
    deep.bitCount = 48;
    Info odd;
    odd.bitCount = 7;
    Info jpegInside;
    jpegInside.compression = 4;
    Info rleMismatch;
    rleMismatch.compression = 1;  // RLE8 on a 24-bit image
    Info empty;
    empty.width = 0;
    Info negativeWidth;
    negativeWidth.width = -5;
    Bytes bigHeader = File(InfoHeader(Info{}), {}, k24Pixels);
    // Bytes 14 to 17 are biSize, the first field after the 14-byte file header, set to 0x7FFFFFFF,
    // far past the file's end.
    bigHeader[14] = 0xFF, bigHeader[15] = 0xFF, bigHeader[16] = 0xFF, bigHeader[17] = 0x7F;
    Bytes wrongSignature = File(InfoHeader(Info{}), {}, k24Pixels);
    wrongSignature[1] = 'A';
    Bytes farPixels = File(InfoHeader(Info{}), {}, k24Pixels);
    // Bytes 10 to 13 are bfOffBits.
    farPixels[10] = 0xFF, farPixels[11] = 0xFF, farPixels[12] = 0xFF, farPixels[13] = 0x7F;
    Info manyColours;
    manyColours.bitCount = 8;
    manyColours.coloursUsed = 100000;  // means 256, and those are missing
    const Case cases[] = {
        {"2^31-1 squared pixels", File(InfoHeader(huge), {}, k24Pixels)},
        {"height -2^31", File(InfoHeader(minHeight), {}, k24Pixels)},
        {"3.6 gigapixels in a few bytes", File(InfoHeader(gigapixels), {}, k24Pixels)},
        {"48 bits a pixel", File(InfoHeader(deep), {}, k24Pixels)},
        {"7 bits a pixel", File(InfoHeader(odd), {}, k24Pixels)},
        {"JPEG compression", File(InfoHeader(jpegInside), {}, k24Pixels)},
        {"RLE8 on 24 bits", File(InfoHeader(rleMismatch), {}, k24Pixels)},
        {"zero width", File(InfoHeader(empty), {}, k24Pixels)},
        {"negative width", File(InfoHeader(negativeWidth), {}, k24Pixels)},
        {"header larger than the file", bigHeader},
        {"not BM", wrongSignature},
        {"pixel offset past the end", farPixels},
        {"palette missing", File(InfoHeader(manyColours), {}, {})},
    };
    for (const Case& c : cases) {
        // Each case starts from a 3 x 3 bitmap rather than the previous case's state.
        B().Allocate(3, 3, ov8g);
        EXPECT_FALSE(Load(c.file)) << c.name;
        EXPECT_TRUE(io.Aborting()) << c.name;
        // A refused file must both raise the abort flag and leave a message.
        EXPECT_FALSE(io.LastError().empty()) << c.name;
    }
}

TEST_F(BmpReader, EveryTruncationEitherAbortsOrKeepsWhatWasRead) {
    Info info;
    info.width = 5;
    info.height = 3;
    info.bitCount = 8;
    info.coloursUsed = 2;
    const Bytes pixels(8 * 3, 1);
    // Five 8-bit pixels pad each row to 8 bytes. Index 1 maps to {9, 9, 9}, so a read row shows 9
    // and an unread one the 0 of the fresh allocation.
    const Bytes file = File(InfoHeader(info), Palette({{0, 0, 0}, {9, 9, 9}}), pixels);
    // 14 + 40 + 8 = 62 covers the file header, the info header and two four-byte palette entries;
    // the whole file is 62 + 24 = 86 bytes.
    const size_t pixelStart = file.size() - pixels.size();
    for (size_t length = 0; length < file.size(); ++length) {
        const bool loaded = Load(Bytes(file.begin(), file.begin() + long(length)));
        if (length < pixelStart) {
            EXPECT_FALSE(loaded) << length;
        } else {
            // A short file keeps the rows it has; the rest stay as allocated.
            ASSERT_TRUE(loaded) << length;
            // A row counts only when all 8 of its bytes are present. At length 67 the bottom row's
            // five pixel bytes are there, yet its first pixel still reads 0. Row 0, the top, is
            // stored last and is never complete, since the length stays below 86.
            const size_t completeRows = (length - pixelStart) / 8;
            EXPECT_EQ(B().ScanLine(2)[0], completeRows >= 1 ? 9 : 0) << length;
            EXPECT_EQ(B().ScanLine(0)[0], 0) << length;
        }
    }
}

TEST_F(BmpReader, AFewBytesClaimingALargeImageCostNoMoreThanTheirRows) {
    struct Case { uint16_t bits; Bytes palette; };
    const Case cases[] = {
        {1, Palette({{255, 255, 255}, {0, 0, 0}})},  // rows inverted as read
        {1, Palette({{0, 0, 255}, {255, 0, 0}})},    // rows coloured as read
        {32, {}},                                     // alpha gathered as read
    };
    // Set for all three cases; the alpha check after the loop sees the 32-bit case, whose fourth
    // bytes are 0x40.
    io.Params().BMP_UseAlpha = true;
    for (const Case& c : cases) {
        Info info;
        info.width = 20000;
        info.height = 20000;
        info.bitCount = c.bits;
        info.coloursUsed = c.bits == 1 ? 2 : 0;
        // 200,000 bytes cover 80 rows of 2,500 bytes at 1 bit, or 2.5 rows of 80,000 bytes at 32
        // bits, yet the height must still be the declared 20,000.
        ASSERT_TRUE(Load(File(InfoHeader(info), c.palette, Bytes(200000, 0x40)))) << c.bits;
        EXPECT_EQ(B().Height(), 20000);
    }
    EXPECT_TRUE(B().HasAlphaChannel());  // 0x40 alpha in the rows that are there
    io.Params().BMP_UseAlpha = false;
}

TEST_F(BmpReader, DamagedRunLengthDataStaysInside) {
    const Bytes palette = Palette({{0, 0, 0}, {1, 1, 1}});
    const Bytes streams[] = {
        {0, 2, 200, 200, 1, 1, 0, 1},   // delta far outside the image
        {0, 255, 1},                     // literal run longer than the data
        {255, 1, 255, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 1},  // runs past width and rows past height
        {0, 2, 3},                       // delta cut short
        {0},                             // half a pair
    };
    // Each stream is loaded as RLE8 and as RLE4, with the bit depth to match; every load must
    // succeed and keep the declared width of 3.
    for (uint32_t compression : {1u, 2u})
        for (const Bytes& data : streams) {
            Info info;
            info.width = 3;
            info.height = 2;
            info.bitCount = compression == 1 ? 8 : 4;
            info.compression = compression;
            info.coloursUsed = 2;
            EXPECT_TRUE(Load(File(InfoHeader(info), palette, data)));
            EXPECT_EQ(B().Width(), 3);
        }
}

TEST_F(BmpReader, HeaderOnlyFillsTheParameters) {
    Info info;
    info.width = 640;
    info.height = -480;
    // No pixels follow the header.
    TOVMemoryStream stream(File(InfoHeader(info), {}, {}));
    TOVBitmap bitmap;
    TIOParams params;
    // Wired into progress so the test can read the outcome without a front end.
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.AbortingFlag = &aborting;
    std::unique_ptr<TOVBitmap> alpha;
    // Called directly with its own bitmap and params. The result must be the header's size with
    // the top-down sign dropped, and an empty bitmap.
    ReadBmp(stream, bitmap, 0, true, alpha, false, true, progress, params);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(params.Width(), 640);
    EXPECT_EQ(params.Height(), 480);
    EXPECT_EQ(params.SourceHeight, 480);
    EXPECT_TRUE(bitmap.IsEmpty());
}

TEST_F(BmpReader, LargeRowsReadStraightIntoFileBackedBitmaps) {
    Info info;
    info.width = 300;
    info.height = -70;  // top-down: file order is the file store's order
    Bytes pixels;
    // 900 bytes a row, a multiple of 4, so there is no padding; each byte is (x + y) mod 256.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 900; ++x) pixels.push_back(uint8_t(x + y));
    // Threshold 0 and ovFile put the bitmap's store in a file before the load; the check after it
    // confirms the load kept that location.
    B().SetMemoryThreshold(0);
    B().SetLocation(ovFile);
    ASSERT_TRUE(Load(File(InfoHeader(info), {}, pixels)));
    EXPECT_EQ(B().Location(), ovFile);
    // 899 + 69 = 968, kept as 968 mod 256 = 200.
    EXPECT_EQ(B().ScanLine(69)[899], uint8_t(899 + 69));
    EXPECT_EQ(B().ScanLine(3)[5], uint8_t(5 + 3));
}

}  // namespace

namespace {

// Damaged copies of valid files: every load either aborts or gives an image of the size the
// header claims; the sanitizer builds catch any read or write outside the buffers.
TEST_F(BmpReader, RandomlyDamagedFilesNeverReachOutside) {
    std::vector<Bytes> seeds;
    Info plain;
    seeds.push_back(File(InfoHeader(plain), {}, k24Pixels));
    Info rle8;
    rle8.width = 5, rle8.height = 4, rle8.bitCount = 8, rle8.compression = 1, rle8.coloursUsed = 2;
    seeds.push_back(File(InfoHeader(rle8), Palette({{0, 0, 0}, {9, 9, 9}}), {3, 1, 0, 3, 1, 0, 1, 0, 0, 0, 2, 1, 1, 0, 1}));
    Info rle4 = rle8;
    rle4.bitCount = 4, rle4.compression = 2;
    seeds.push_back(File(InfoHeader(rle4), Palette({{0, 0, 0}, {9, 9, 9}}), {5, 0x10, 0, 0, 0, 4, 0x01, 0x10, 0, 1}));
    Info v5;
    v5.headerSize = 124, v5.bitCount = 32, v5.compression = 3;
    v5.masks[0] = 0xFF0000, v5.masks[1] = 0xFF00, v5.masks[2] = 0xFF, v5.masks[3] = 0xFF000000;
    seeds.push_back(File(InfoHeader(v5), {}, Bytes(16, 0x80)));
    Info b16;
    b16.bitCount = 16;
    seeds.push_back(File(InfoHeader(b16), {}, Bytes(8, 0x55)));
    // The core-header seed has 3 x 2 pixels at 4 bits and a two-entry, three-byte palette.
    seeds.push_back(File(CoreHeader(3, 2, 4), Palette({{1, 2, 3}, {4, 5, 6}}, true), Bytes(8, 0x21)));

    // A fixed seed makes the 3000 rounds the same on every run; next yields 15 bits.
    uint32_t random = 2024;
    auto next = [&] { return random = random * 1103515245 + 12345, (random >> 16) & 0x7FFF; };
    io.Params().BMP_UseAlpha = true;
    for (int round = 0; round < 3000; ++round) {
        Bytes file = seeds[size_t(round) % seeds.size()];
        // One to four bytes are overwritten, and one round in five also cuts the file short.
        const int changes = 1 + int(next() % 4);
        for (int c = 0; c < changes; ++c) file[next() % file.size()] = uint8_t(next());
        if (next() % 5 == 0) file.resize(next() % file.size());
        // Damaged input is loaded both with and without NativePixelFormat.
        io.Params().NativePixelFormat = next() % 2;
        // Failing loads are allowed; a successful one must give a bitmap of the size Params
        // reports.
        if (Load(file)) {
            EXPECT_EQ(B().Width(), io.Params().Width()) << round;
            EXPECT_EQ(B().Height(), io.Params().Height()) << round;
        }
    }
    io.Params().BMP_UseAlpha = false;
    io.Params().NativePixelFormat = false;
}

}  // namespace
