// Pictures much larger than the box asked for are reduced while they are decoded: a thumbnail
// or fitted preview of a picture over the decode budget still comes, in a reduced size, while a
// full decode of the same file is refused as too large.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <string>
#include <tiffio.h>

#include "bmp_fixture.h"
#include "codecs/bmp_reader.h"
#include "codecs/picture_limits.h"
#include "codecs/png_reader.h"
#include "codecs/row_reducer.h"
#include "codecs/tiff_reader.h"
#include "codecs/webp_reader.h"
#include "picture_read_run.h"
#include "picture_test_files.h"

namespace {

constexpr int kWidth = 2000, kHeight = 1400;  // 8.4 MB as colour rows, over any strip band
constexpr int kBox = 130;

// Left half red, right half blue; alpha 255 on the left, 64 on the right.
void HalfAndHalf(int x, int, uint8_t* rgba) {
    // The split is at column 1000, so samples at a quarter and three quarters of any reduced width
    // fall well inside one half.
    const bool left = x < kWidth / 2;
    rgba[0] = left ? 255 : 0, rgba[1] = 0, rgba[2] = left ? 0 : 255, rgba[3] = left ? 255 : 64;
}

// A PNG through libpng's own writer (which alone writes the interlaced passes).
TBytes WritePng(const TRgbaPicture& picture, int colourType, int bitDepth, bool interlaced) {
    TBytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error while writing jumps here and yields an empty vector, which the test rejects
    // with ASSERT_FALSE(file.empty()).
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // A lambda with no captures converts to the plain function pointer libpng expects. Each write
    // appends to out through the io pointer.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, size_t size) {
        auto* bytes = static_cast<TBytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + size);
    }, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, picture.Width, picture.Height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // With packing, each row holds one byte per sample and libpng packs them to the bit depth.
    if (bitDepth < 8) png_set_packing(png);
    const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    std::vector<TBytes> rows(size_t(picture.Height), TBytes(size_t(picture.Width) * channels));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < picture.Height; ++y) {
        for (int x = 0; x < picture.Width; ++x) {
            const uint8_t* p = picture.At(x, y);
            uint8_t* q = rows[size_t(y)].data() + size_t(x) * channels;
            // Gray takes the blue byte, so red left gives 0 and blue right gives 255. At 1 bit the
            // nested test reduces to 1 where blue exceeds 127.
            if (channels == 1) q[0] = bitDepth == 1 ? (p[0] > 127 || p[2] > 127 ? (p[2] > 127 ? 1 : 0) : 0) : p[2];
            else std::memcpy(q, p, size_t(channels));
        }
        pointers.push_back(rows[size_t(y)].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Bottom-up BMP rows of the picture at 24 or 32 bits, or 1 bit through a two-colour palette.
TBytes WriteBmp(const TRgbaPicture& picture, uint16_t bits) {
    using namespace bmpfixture;
    Info info;
    info.width = picture.Width, info.height = picture.Height, info.bitCount = bits;
    Bytes palette;
    if (bits == 1) palette = Palette({{0, 0, 255}, {255, 0, 0}});  // 0 red, 1 blue
    // A 56-byte header with compression 3 carries masks that place red, green, blue and alpha in
    // the third, second, first and fourth byte of each little-endian pixel.
    if (bits == 32) info.headerSize = 56, info.compression = 3,
                    info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF, info.masks[3] = 0xFF000000;
    // Rows are padded to a multiple of four bytes: 2000 pixels give 6000 bytes at 24 bits, 8000 at
    // 32 and 252 at 1 bit.
    const size_t rowLen = ((size_t(picture.Width) * bits + 31) / 32) * 4;
    Bytes pixels(rowLen * size_t(picture.Height), 0);
    for (int y = 0; y < picture.Height; ++y) {
        // Picture row y goes to stored row height-1-y, so the first stored row is the picture's
        // bottom.
        uint8_t* row = pixels.data() + rowLen * size_t(picture.Height - 1 - y);
        for (int x = 0; x < picture.Width; ++x) {
            const uint8_t* p = picture.At(x, y);
            if (bits == 1) {
                // Bits fill from the most significant, with pixel 0 in 0x80. Only blue pixels set
                // their bit and so pick palette entry 1.
                if (p[2] > 127) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                uint8_t* q = row + size_t(x) * (bits / 8);
                // Bytes are stored blue, green, red, matching the 32-bit masks above.
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
                if (bits == 32) q[3] = p[3];
            }
        }
    }
    return File(InfoHeader(info), palette, pixels);
}

TTiffPage OneBitPage(const TRgbaPicture& picture) {
    TTiffPage page;
    page.Width = picture.Width, page.Height = picture.Height;
    page.BitsPerSample = 1, page.SamplesPerPixel = 1, page.Photometric = PHOTOMETRIC_MINISWHITE;
    page.Compression = COMPRESSION_CCITTFAX4;
    // 2000 pixels pack into 250 bytes per row, with bit 7 of each byte first.
    const size_t rowBytes = (size_t(picture.Width) + 7) / 8;
    page.Samples.assign(rowBytes * size_t(picture.Height), 0);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            if (picture.At(x, y)[0] > 127) page.Samples[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return page;  // red (left) is black ink, blue (right) is white paper
}

using TReadProc = void (*)(TOVStream&, TOVBitmap&, TIOParams&, bool, TProgressRec&);

struct TCase {
    const char* name;
    TReadProc read;
    std::function<TBytes(const TRgbaPicture&)> write;
    // Given in the byte order of the bitmap's scan lines as the test reads them.
    uint8_t left[3], right[3];  // blue, green, red where the halves are sampled
    int alphaRight;             // -1: no alpha channel expected
    int tolerance;
};

std::vector<TCase> Cases() {
    const uint8_t red[3] = {0, 0, 255}, blue[3] = {255, 0, 0}, black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    std::vector<TCase> cases;
    auto add = [&](const char* name, TReadProc read, std::function<TBytes(const TRgbaPicture&)> write, const uint8_t* l,
                   const uint8_t* r, int alphaRight, int tolerance = 2) {
        // The C arrays are filled element by element because an array cannot be initialised from a
        // pointer.
        TCase c{name, read, std::move(write), {l[0], l[1], l[2]}, {r[0], r[1], r[2]}, alphaRight, tolerance};
        cases.push_back(std::move(c));
    };
    add("PNG colour", PngReadProc, [](const TRgbaPicture& p) { return WritePng(p, PNG_COLOR_TYPE_RGB, 8, false); }, red, blue, -1);
    add("PNG colour and alpha, interlaced", PngReadProc,
        [](const TRgbaPicture& p) { return WritePng(p, PNG_COLOR_TYPE_RGBA, 8, true); }, red, blue, 64);
    add("PNG 1-bit gray", PngReadProc, [](const TRgbaPicture& p) { return WritePng(p, PNG_COLOR_TYPE_GRAY, 1, false); },
        black, white, -1);
    add("BMP 24-bit, bottom up", ReadBmpProc, [](const TRgbaPicture& p) { return WriteBmp(p, 24); }, red, blue, -1);
    add("BMP 32-bit with alpha", ReadBmpProc, [](const TRgbaPicture& p) { return WriteBmp(p, 32); }, red, blue, 64);
    add("BMP 1-bit palette", ReadBmpProc, [](const TRgbaPicture& p) { return WriteBmp(p, 1); }, red, blue, -1);
    add("TIFF one deflate strip", TiffReadProc, [](const TRgbaPicture& p) {
        TTiffPage page = RgbPage(p, false, COMPRESSION_ADOBE_DEFLATE);
        page.RowsPerStrip = p.Height;
        return WriteTiff({page});
    }, red, blue, -1);
    add("TIFF 1-bit fax", TiffReadProc, [](const TRgbaPicture& p) { return WriteTiff({OneBitPage(p)}); }, black, white, -1);
    // The WebP case allows a difference of 40 per channel instead of the default 2.
    add("WebP still", WebpReadProc, [](const TRgbaPicture& p) { return EncodeWebp(p, false, false, 90); }, red, blue, -1, 40);
    return cases;
}

class ReducedDecode : public ::testing::Test {
protected:
    // 4 << 20 is 4,194,304 bytes.
    void SetUp() override { SetDecodeBudgetBytes(int64_t(4) << 20); }  // under the full picture's 11 MB
    // Runs after each test so later tests are not left with the 4 MB budget.
    void TearDown() override { SetDecodeBudgetBytes(0); }
};

}  // namespace

TEST_F(ReducedDecode, APictureOverTheBudgetStillGivesItsThumbnailReducedWhileReadAndIsTooLargeInFull) {
    const TRgbaPicture picture = MakePicture(kWidth, kHeight, HalfAndHalf);
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const TBytes file = c.write(picture);
        ASSERT_FALSE(file.empty());

        TPictureRun run;
        run.Params.BMP_UseAlpha = true;
        // A 130 x 130 box lets each reader reduce while decoding.
        run.Params.SetDesiredSize(kBox, kBox, false);
        ASSERT_TRUE(run.Read(c.read, file)) << run.Error;
        const int width = run.Bitmap.Width(), height = run.Bitmap.Height();
        // Reduced, yet still at least twice the box, in the picture's proportions.
        EXPECT_LT(width, kWidth);
        // The result must be at least 260 pixels wide and keep the 2000 / 1400 ≈ 1.43 ratio within
        // 0.02.
        EXPECT_GE(width, 2 * kBox);
        EXPECT_NEAR(double(width) / height, double(kWidth) / kHeight, 0.02);
        // The source size still reports the file's full 2000 x 1400.
        EXPECT_EQ(run.Params.SourceWidth, kWidth);
        EXPECT_EQ(run.Params.SourceHeight, kHeight);
        for (const bool left : {true, false}) {
            // Columns at a quarter and three quarters stay away from the split, where reduction
            // could mix red with blue. Rows 1 and height-2 check both ends of the picture.
            const int x = left ? width / 4 : width * 3 / 4;
            for (const int y : {1, height / 2, height - 2}) {
                // The colour bitmap has three bytes per pixel.
                const uint8_t* pixel = run.Bitmap.ScanLine(y) + 3 * x;
                const uint8_t* want = left ? c.left : c.right;
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(pixel[i], want[i], c.tolerance) << (left ? "left" : "right") << " row " << y << " channel " << i;
            }
        }
        const TOVBitmap* alpha = run.Bitmap.ExistingAlphaChannel();
        if (c.alphaRight < 0) {
            // When no alpha is expected, the bitmap may have no alpha channel, or one that is
            // opaque on the right.
            EXPECT_TRUE(alpha == nullptr || alpha->ScanLine(height / 2)[width * 3 / 4] == 255);
        } else {
            ASSERT_NE(alpha, nullptr);
            EXPECT_EQ(alpha->ScanLine(height / 2)[width / 4], 255);
            EXPECT_EQ(alpha->ScanLine(height / 2)[width * 3 / 4], c.alphaRight);
        }

        TPictureRun full;
        // Without a desired size, the same file must fail as too large under the 4 MB budget.
        EXPECT_FALSE(full.Read(c.read, file));
        EXPECT_EQ(full.Kind, TOVErrorKind::TooLarge) << full.Error;
    }
}

TEST(RowReducer, BlocksAreAveragedAndTheLastPartialBlockOverWhatItHas) {
    // 5 x 3 pixels by 2: blocks of 2 x 2, the last column and row of one pixel wide or high.
    TOVBitmap bitmap;
    TRowReducer reducer;
    // 5 x 3 reduced by 2 gives 3 x 2, since partial blocks still make an output pixel.
    ASSERT_TRUE(reducer.Start(bitmap, 5, 3, 2, true));
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    const uint8_t rows[3][15] = {{0, 0, 0, 100, 100, 100, 10, 10, 10, 30, 30, 30, 7, 7, 7},
                                 {200, 200, 200, 100, 100, 100, 10, 10, 10, 30, 30, 30, 9, 9, 9},
                                 {50, 50, 50, 51, 51, 51, 60, 60, 60, 60, 60, 60, 255, 255, 255}};
    const uint8_t alpha[5] = {255, 255, 0, 0, 128};
    // Bottom up: the reducer takes rows in either order.
    for (int y = 2; y >= 0; --y) reducer.AddRow(y, rows[y], alpha);
    reducer.Finish();
    // Block (0,0) averages 0, 100, 200, 100 to 100 and block (1,0) averages 10, 30, 10, 30 to 20.
    // Block (2,0) averages 7 and 9 to 8. The single last row averages 50 and 51 to 51, so a half
    // must round up.
    const int want[2][3] = {{100, 20, 8}, {51, 60, 255}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.ScanLine(y)[3 * x], want[y][x]) << x << "," << y;
    // Every row has the same alpha, so block (0,0) stays 255, block (1,1) averages 0 and 0, and
    // block (2,1) keeps the lone 128.
    EXPECT_EQ(bitmap.ExistingAlphaChannel()->ScanLine(0)[0], 255);
    EXPECT_EQ(bitmap.ExistingAlphaChannel()->ScanLine(1)[1], 0);
    EXPECT_EQ(bitmap.ExistingAlphaChannel()->ScanLine(1)[2], 128);
}
