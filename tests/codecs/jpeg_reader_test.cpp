// The JPEG reader over files made here with libjpeg's compressor, compared with libjpeg's own
// decode of the same bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "codecs/jpeg_reader.h"
#include "core/stream.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"
#include "jpeg_test_files.h"

namespace {

// Holds what one ReadJpeg call needs; the constructor points the progress record at the abort flag
// and at Failure, so Error, a reference to Failure's message, shows what the reader wrote there.
struct TJpegRun {
    TOVBitmap Bitmap;
    TIOParams Params;
    std::atomic<bool> Aborting{false};
    TOVError Failure;
    std::string& Error = Failure.Message;  // why the reader failed
    TProgressRec Progress;
    int Rows = 0;
    TJpegRun() {
        Progress.AbortingFlag = &Aborting;
        Progress.Error = &Failure;
        // Zeroed so that the resolution tests see only what the reader sets from JFIF or EXIF.
        Params.DpiX = Params.DpiY = 0;
    }
    // The stream only views the bytes; the returned row count is kept in Rows for the truncation
    // and abort tests.
    int Read(const TBytes& bytes, TJpegReadOptions options = {}) {
        TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
        Rows = ReadJpeg(stream, Bitmap, Params, Progress, options);
        return Rows;
    }
};

// Samples of the bitmap's pixel (x, y) in blue, green, red order.
TRGB PixelAt(TOVBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}

// libjpeg's reference is in red, green, blue order, so its samples are reversed before each exact
// comparison with the 24-bit bitmap.
void ExpectSameAsLibjpegBGR(TOVBitmap& bitmap, const TDecoded& reference) {
    ASSERT_EQ(bitmap.PixelFormat(), ov24RGB);
    ASSERT_EQ(bitmap.Width(), reference.Width);
    ASSERT_EQ(bitmap.Height(), reference.Height);
    for (int y = 0; y < reference.Height; ++y)
        for (int x = 0; x < reference.Width; ++x) {
            const uint8_t* r = reference.Pixel(x, y);
            const TRGB got = PixelAt(bitmap, x, y);
            ASSERT_EQ(got, (TRGB{r[2], r[1], r[0]})) << "at " << x << "," << y;
        }
}

}  // namespace

// The result is the largest of 1, 2, 4 and 8 whose reduced image still covers the box fit; for
// example, 4000 x 3000 into 260 fits to 260 x 195, and 4000/8 x 3000/8 = 500 x 375 covers it, so
// 8.
TEST(ChooseJpegScale, ReducesAsFarAsTheBoxAllows) {
    struct Case {
        int w, h, dw, dh, expected;
    };
    const Case cases[] = {
        {4000, 3000, 250, 250, 8},  // fit 250 x 188, 500 x 375 covers it
        {1000, 1000, 300, 300, 2},  // 125 and 250 are too small
        {4000, 3000, 260, 260, 8},
        {800, 600, 800, 600, 1},
        {800, 600, 0, 600, 1},      // no desired size
        {800, 600, 100, -1, 1},
        {1600, 100, 200, 200, 8},   // fit 200 x 13: 1600/8 = 200, 100/8 = 12 is below 13
        {1600, 104, 200, 200, 8},
        {7, 7, 1, 1, 4},            // 7/8 = 0 cannot cover 1 pixel
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseJpegScale(c.w, c.h, c.dw, c.dh), c.expected) << c.w << "x" << c.h << " into " << c.dw << "x" << c.dh;
}

// 3000 * 250 / 4000 = 187.5, a tie that goes to the even 188.
TEST(ChooseJpegScale, FitIntoRoundsTiesToEven) {
    const TFitSize fit = FitInto(4000, 3000, 250, 250);
    EXPECT_EQ(fit.Width, 250);
    EXPECT_EQ(fit.Height, 188);
}

TEST(JpegReader, ColourKindsDecodeLikeLibjpeg) {
    struct Case {
        const char* name;
        TJpegRecipe recipe;
        int sourceColorSpace, samples;
        bool progressive;
    };
    TJpegRecipe progressive;
    progressive.Progressive = true;
    TJpegRecipe storedRgb;
    storedRgb.Stored = JCS_RGB;
    storedRgb.WriteJfif = false;  // a JFIF marker would declare YCbCr
    TJpegRecipe odd;
    odd.Width = 37, odd.Height = 19;  // rows not a multiple of four bytes
    const Case cases[] = {
        {"baseline", TJpegRecipe{}, 2, 3, false},
        {"progressive", progressive, 2, 3, true},
        {"stored as RGB", storedRgb, 0, 3, false},
        {"odd size", odd, 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBytes jpeg = MakeJpeg(c.recipe);
        TJpegRun run;
        // Read returns the number of rows decoded, the full height for an undamaged file.
        EXPECT_EQ(run.Read(jpeg), c.recipe.Height);
        EXPECT_FALSE(run.Aborting);
        EXPECT_EQ(run.Params.JPEG_SourceColorSpace, c.sourceColorSpace);
        EXPECT_EQ(run.Params.SamplesPerPixel, c.samples);
        EXPECT_EQ(run.Params.JPEG_IsProgressive, c.progressive);
        EXPECT_EQ(run.Params.Width(), c.recipe.Width);
        EXPECT_EQ(run.Params.SourceHeight, c.recipe.Height);
        // Every colour kind, progressive included, must equal libjpeg's RGB decode pixel for
        // pixel.
        ExpectSameAsLibjpegBGR(run.Bitmap, DecodeWithLibjpeg(jpeg, JCS_RGB));
    }
}

TEST(JpegReader, GrayIsRepeatedIntoThreeChannelsOrKeptNative) {
    TJpegRecipe recipe;
    recipe.Input = JCS_GRAYSCALE;
    const TBytes jpeg = MakeJpeg(recipe);
    const TDecoded gray = DecodeWithLibjpeg(jpeg, JCS_GRAYSCALE);

    TJpegRun rgb;
    rgb.Read(jpeg);
    // The source colour space and SamplesPerPixel describe the file, one gray sample, even though
    // the bitmap is made 24-bit.
    EXPECT_EQ(rgb.Params.JPEG_SourceColorSpace, 1);
    EXPECT_EQ(rgb.Params.SamplesPerPixel, 1);
    ASSERT_EQ(rgb.Bitmap.PixelFormat(), ov24RGB);
    TJpegRun native;
    TJpegReadOptions options;
    options.NativePixelFormat = true;
    native.Read(jpeg, options);
    // With the native option, gray keeps one byte per pixel, equal to libjpeg's gray sample, while
    // the default repeats it into all three.
    ASSERT_EQ(native.Bitmap.PixelFormat(), ov8g);
    for (int y = 0; y < gray.Height; ++y)
        for (int x = 0; x < gray.Width; ++x) {
            const uint8_t v = *gray.Pixel(x, y);
            ASSERT_EQ(PixelAt(rgb.Bitmap, x, y), (TRGB{v, v, v}));
            ASSERT_EQ(native.Bitmap.ScanLine(y)[x], v);
        }
}

// Traced: each 24-bit byte is an ink sample times the black sample divided by 255 and truncated,
// e.g. 200 * 128 / 255 = 100; the blue byte takes the third ink and the red byte the first.
TEST(JpegReader, CmykAndYcckBecomeRgbByInkTimesBlackOrStayNative) {
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
        TJpegRecipe recipe;
        recipe.Input = JCS_CMYK;
        recipe.Stored = stored;
        const TBytes jpeg = MakeJpeg(recipe);
        const TDecoded cmyk = DecodeWithLibjpeg(jpeg, JCS_CMYK);

        TJpegRun rgb;
        rgb.Read(jpeg);
        // The stored form is told apart by the code, 3 for CMYK and 4 for YCCK, while
        // SamplesPerPixel is 4 for both.
        EXPECT_EQ(rgb.Params.JPEG_SourceColorSpace, stored == JCS_CMYK ? 3 : 4);
        EXPECT_EQ(rgb.Params.SamplesPerPixel, 4);
        ASSERT_EQ(rgb.Bitmap.PixelFormat(), ov24RGB);
        TJpegRun native;
        TJpegReadOptions options;
        options.NativePixelFormat = true;
        native.Read(jpeg, options);
        ASSERT_EQ(native.Bitmap.PixelFormat(), ovCMYK);
        for (int y = 0; y < cmyk.Height; ++y)
            for (int x = 0; x < cmyk.Width; ++x) {
                const uint8_t* s = cmyk.Pixel(x, y);
                const TRGB expected{uint8_t(s[2] * s[3] / 255), uint8_t(s[1] * s[3] / 255), uint8_t(s[0] * s[3] / 255)};
                ASSERT_EQ(PixelAt(rgb.Bitmap, x, y), expected) << x << "," << y;
                // Native CMYK keeps four bytes per pixel, identical to libjpeg's CMYK output.
                ASSERT_EQ(std::memcmp(native.Bitmap.ScanLine(y) + 4 * x, s, 4), 0);
            }
    }
}

TEST(JpegReader, InvertCmykFlipsTheSamplesFirst) {
    TJpegRecipe recipe;
    recipe.Input = JCS_CMYK;
    // Every pixel gets the same four samples, so any point shows the effect; the loose bounds
    // leave room for lossy coding.
    recipe.Pixel = [](int, int, uint8_t* s) { s[0] = 0, s[1] = 255, s[2] = 255, s[3] = 0; };
    TJpegRun run;
    TJpegReadOptions options;
    options.InvertCMYK = true;
    run.Read(MakeJpeg(recipe), options);
    // Inverted: c 255, m 0, y 0, k 255: red stays, green and blue vanish.
    const TRGB p = PixelAt(run.Bitmap, 3, 3);
    EXPECT_GE(p.r, 250);
    EXPECT_LE(p.g, 5);
    EXPECT_LE(p.b, 5);
}

// Fixed scales give their denominator directly; the automatic one picks from the desired box, e.g.
// 640 x 480 into 200 x 200 fits to 200 x 150, which 160 (a quarter) misses and 320 (a half)
// covers.
TEST(JpegReader, ScaleFieldSelectsTheReduction) {
    TJpegRecipe recipe;
    recipe.Width = 640, recipe.Height = 480;
    const TBytes jpeg = MakeJpeg(recipe);
    struct Case {
        TIOJPEGScale scale;
        int desiredW, desiredH, denominator;
    };
    const Case cases[] = {
        {ioJPEG_FULLSIZE, 0, 0, 1}, {ioJPEG_HALF, 0, 0, 2},     {ioJPEG_QUARTER, 0, 0, 4},
        {ioJPEG_EIGHTH, 0, 0, 8},   {ioJPEG_AUTOCALC, 80, 60, 8}, {ioJPEG_AUTOCALC, 200, 200, 2},
        {ioJPEG_AUTOCALC, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.denominator);
        TJpegRun run;
        run.Params.JPEG_Scale = c.scale;
        run.Params.DesiredWidth = c.desiredW, run.Params.DesiredHeight = c.desiredH;
        run.Read(jpeg);
        EXPECT_EQ(run.Params.JPEG_AppliedScale, c.denominator);
        // Width reports the reduced size while SourceWidth keeps the file's 640.
        EXPECT_EQ(run.Params.Width(), 640 / c.denominator);
        EXPECT_EQ(run.Params.SourceWidth, 640);
        ExpectSameAsLibjpegBGR(run.Bitmap, DecodeWithLibjpeg(jpeg, JCS_RGB, c.denominator));
    }
}

TEST(JpegReader, ExifOrientationTurnsTheImageUpright) {
    // Six blocks of 16 x 16 in the file: A B C over D E F.
    const TRGB colours[6] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    TJpegRecipe recipe;
    recipe.Width = 48, recipe.Height = 32;
    // The recipe writes red, green, blue input samples.
    recipe.Pixel = [&](int x, int y, uint8_t* s) {
        const TRGB c = colours[(y / 16) * 3 + x / 16];
        s[0] = c.r, s[1] = c.g, s[2] = c.b;
    };
    // The blocks as they are seen upright, row by row ("AD/BE/CF": three rows of two).
    struct Case {
        int orientation;
        const char* upright;
    };
    const Case cases[] = {
        {1, "ABC/DEF"}, {2, "CBA/FED"}, {3, "FED/CBA"}, {4, "DEF/ABC"},
        {5, "AD/BE/CF"}, {6, "DA/EB/FC"}, {7, "FC/EB/DA"}, {8, "CF/BE/AD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        TJpegRecipe oriented = recipe;
        // A zero resolution leaves the resolution tags out of the EXIF block, so only the
        // orientation matters here.
        oriented.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{c.orientation, 0, 0, 2, {}, {}})}};
        TJpegRun run;
        run.Params.JPEG_EnableAdjustOrientation = true;
        run.Read(MakeJpeg(oriented));
        const std::string layout = c.upright;
        const int columns = int(layout.find('/'));
        // For "AD/BE/CF", columns = 2 and rows = (8 + 1) / 3 = 3, so the bitmap must be 32 x 48.
        const int rows = int(layout.size() + 1) / (columns + 1);
        ASSERT_EQ(run.Bitmap.Width(), columns * 16);
        ASSERT_EQ(run.Bitmap.Height(), rows * 16);
        EXPECT_EQ(run.Params.Width(), columns * 16);
        EXPECT_EQ(run.Params.EXIF_Orientation, 1);
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < columns; ++col) {
                // Each row of the layout takes columns + 1 characters, skipping the slash; the
                // letter minus 'A' picks the colour.
                const TRGB expected = colours[layout[size_t(r * (columns + 1) + col)] - 'A'];
                // The centre of each block is sampled, and the tolerance of 12 absorbs JPEG loss
                // near no edge.
                const TRGB got = PixelAt(run.Bitmap, col * 16 + 8, r * 16 + 8);
                EXPECT_NEAR(got.r, expected.r, 12) << "block " << col << "," << r;
                EXPECT_NEAR(got.g, expected.g, 12) << "block " << col << "," << r;
                EXPECT_NEAR(got.b, expected.b, 12) << "block " << col << "," << r;
            }
    }
}

// Without JPEG_EnableAdjustOrientation, the stored 48-pixel width stays and orientation 6 is
// passed on to the caller.
TEST(JpegReader, OrientationIsLeftAloneUnlessAsked) {
    TJpegRecipe recipe;
    recipe.Width = 48, recipe.Height = 32;
    recipe.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{6, 0, 0, 2, {}, {}})}};
    TJpegRun run;
    run.Read(MakeJpeg(recipe));
    EXPECT_EQ(run.Bitmap.Width(), 48);
    EXPECT_EQ(run.Params.EXIF_Orientation, 6);
}

TEST(JpegReader, EmbeddedThumbnailReplacesTheDecodeWhenAllowed) {
    TJpegRecipe thumbRecipe;
    thumbRecipe.Width = 160, thumbRecipe.Height = 120;
    thumbRecipe.WriteJfif = false;
    const TBytes thumbnail = MakeJpeg(thumbRecipe);
    TJpegRecipe recipe;
    recipe.Width = 640, recipe.Height = 480;
    struct Case {
        const char* name;
        int orientation;
        bool allowed;
        int width, height;
    };
    const Case cases[] = {
        {"allowed", 1, true, 160, 120},
        {"allowed, turned", 6, true, 120, 160},
        {"not allowed", 1, false, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJpegRecipe withThumb = recipe;
        // The thumbnail JPEG goes into the EXIF block's second directory.
        withThumb.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{c.orientation, 0, 0, 2, thumbnail, {}})}};
        TJpegRun run;
        run.Params.JPEG_GetThumbnail = c.allowed;
        run.Read(MakeJpeg(withThumb));
        EXPECT_FALSE(run.Aborting);
        EXPECT_EQ(run.Bitmap.Width(), c.width);
        EXPECT_EQ(run.Bitmap.Height(), c.height);
        // The reported size is the full image's, even when the bitmap is the thumbnail.
        EXPECT_EQ(run.Params.Width(), 640);  // the full image's size
        EXPECT_EQ(run.Params.Height(), 480);
        EXPECT_EQ(run.Params.JPEG_GetThumbnail, c.allowed);
        ASSERT_TRUE(run.Params.EXIF_Bitmap);
        // EXIF_Bitmap is filled in every case, allowed or not, and is turned to 120 wide by
        // orientation 6 even though EnableAdjustOrientation is left unset.
        EXPECT_EQ(run.Params.EXIF_Bitmap->Width(), c.orientation == 6 ? 120 : 160);
    }
}

TEST(JpegReader, WithoutThumbnailTheAllowedPathStillReduces) {
    TJpegRecipe recipe;
    recipe.Width = 640, recipe.Height = 480;
    const TBytes jpeg = MakeJpeg(recipe);
    struct Case {
        const char* name;
        TIOJPEGScale scale;
        int desired, bitmapWidth;
    };
    // 640 x 480 into a 300 box fits to 300 x 225, which a half (320 x 240) covers and a quarter
    // does not; an 80 box fits to 80 x 60, which an eighth gives exactly.
    const Case cases[] = {
        {"full size asked: a 300 box", ioJPEG_FULLSIZE, 0, 320},
        {"automatic: the caller's box", ioJPEG_AUTOCALC, 80, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJpegRun run;
        run.Params.JPEG_GetThumbnail = true;
        run.Params.JPEG_Scale = c.scale;
        run.Params.DesiredWidth = run.Params.DesiredHeight = c.desired;
        run.Read(jpeg);
        EXPECT_FALSE(run.Aborting);
        EXPECT_EQ(run.Bitmap.Width(), c.bitmapWidth);
        // The reader leaves the caller's scale and thumbnail switches as they were.
        EXPECT_EQ(run.Params.JPEG_Scale, c.scale);
        EXPECT_TRUE(run.Params.JPEG_GetThumbnail);
    }
}

TEST(JpegReader, ResolutionFromJfifOrExif) {
    struct Case {
        const char* name;
        bool jfif;
        int unit, x, y;
        uint32_t exifX, exifY;
        int exifUnit, dpiX, dpiY;
    };
    // 118 dots per centimetre * 2.54 = 299.72, truncated to 299; the EXIF unit 2 is inches and 3
    // centimetres, so 100 per cm gives 254.
    const Case cases[] = {
        {"dots per centimetre", true, 2, 118, 118, 0, 0, 2, 299, 299},
        {"dots per inch", true, 1, 72, 96, 0, 0, 2, 72, 96},
        {"JFIF wins over EXIF", true, 1, 150, 150, 72, 72, 2, 150, 150},
        {"1 by 1 JFIF: EXIF", true, 0, 1, 1, 72, 72, 2, 72, 72},
        {"no JFIF: EXIF", false, 0, 1, 1, 180, 90, 2, 180, 90},
        {"EXIF in centimetres", false, 0, 1, 1, 100, 100, 3, 254, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJpegRecipe recipe;
        recipe.WriteJfif = c.jfif;
        recipe.DensityUnit = c.unit, recipe.XDensity = c.x, recipe.YDensity = c.y;
        // The EXIF segment is added only when a resolution is given; with none, the recipe's
        // markers stay empty.
        if (c.exifX) recipe.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{1, c.exifX, c.exifY, c.exifUnit, {}, {}})}};
        TJpegRun run;
        run.Read(MakeJpeg(recipe));
        EXPECT_EQ(run.Params.DpiX, c.dpiX);
        EXPECT_EQ(run.Params.DpiY, c.dpiY);
    }
}

TEST(JpegReader, StartOfImageIsSoughtWithin150Bytes) {
    const TBytes jpeg = MakeJpeg(TJpegRecipe{});
    for (int lead : {0, 100, 150, 151, 200}) {
        SCOPED_TRACE(lead);
        // Spaces are placed before the start-of-image marker; at 150 it is still found, while at
        // 151 the read sets Aborting and leaves the bitmap empty without throwing.
        TBytes bytes(size_t(lead), 0x20);
        bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
        TJpegRun run;
        run.Read(bytes);
        EXPECT_EQ(bool(run.Aborting), lead > 150);
        EXPECT_EQ(run.Bitmap.IsEmpty(), lead > 150);
    }
}

TEST(JpegReader, TruncatedFileShowsTheDecodedRowsAndCountsAWarning) {
    TJpegRecipe recipe;
    recipe.Width = 64, recipe.Height = 64;
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        recipe.Progressive = progressive;
        const TBytes jpeg = MakeJpeg(recipe);
        const TDecoded full = DecodeWithLibjpeg(jpeg, JCS_RGB);
        // Cutting at 60% of the bytes leaves the end of the coded data missing.
        const TBytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 6 / 10));
        TJpegRun run;
        EXPECT_NO_THROW(run.Read(cut));
        EXPECT_FALSE(run.Aborting);
        // The reader still reports all 64 rows, records a warning and does not throw or abort.
        EXPECT_EQ(run.Rows, 64);
        EXPECT_GT(run.Params.JPEG_WarningCount, 0);
        EXPECT_NE(run.Params.JPEG_LastWarning, 0);
        // Only baseline is checked exactly, since each progressive scan covers the whole image and
        // a cut leaves every row unfinished.
        if (!progressive) {  // the first rows are all there
            const uint8_t* r = full.Pixel(10, 2);
            EXPECT_EQ(PixelAt(run.Bitmap, 10, 2), (TRGB{r[2], r[1], r[0]}));
        }
    }
}

TEST(JpegReader, FatalErrorsRaiseWithTheirTextAndSetAborting) {
    const TBytes good = MakeJpeg(TJpegRecipe{});
    // The scan starts past the start-of-image marker and returns the first position of 0xFF
    // followed by the code, or 0 when there is none.
    auto markerAt = [&](uint8_t code) {
        for (size_t i = 2; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == code) return i;
        return size_t(0);
    };
    TBytes lossless = good;
    // The baseline start-of-frame code becomes the lossless one, which the reader must refuse.
    lossless[markerAt(0xC0) + 1] = 0xC3;
    TBytes badHuffman = good;
    // The sixteen code counts of the first table claim far more codes than exist.
    const size_t dht = markerAt(0xC4);
    // Past the marker's two bytes, the two length bytes and the class and id byte, the sixteen
    // code counts begin at offset 5.
    for (int i = 0; i < 16; ++i) badHuffman[dht + 5 + i] = 0xFF;
    const TBytes headerOnly(good.begin(), good.begin() + 30);
    struct Case {
        const char* name;
        TBytes bytes;
        std::string message;  // prefix
    };
    const Case cases[] = {
        {"lossless process", lossless, "Unsupported JPEG process (#61)"},
        {"corrupt Huffman table", badHuffman, "JPEG Corrupted (#"},
        {"cut inside the header", headerOnly, "JPEG Corrupted (#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJpegRun run;
        try {
            run.Read(c.bytes);
            // Reached only when Read returned instead of throwing.
            ADD_FAILURE() << "no exception";
        } catch (const EOVJpegException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        // A fatal error both throws and sets Aborting, and the exception's text is also left in
        // Error.
        EXPECT_TRUE(run.Aborting);
        EXPECT_EQ(run.Error.rfind(c.message, 0), 0u);
    }
}

// Two components with no known colour space cannot map to a pixel format; the read ends with
// Aborting set and no bitmap, and a throw here would fail the test.
TEST(JpegReader, ComponentCountWithoutPixelFormatFailsCleanly) {
    TJpegRecipe recipe;
    recipe.Input = JCS_UNKNOWN;
    recipe.Components = 2;
    TJpegRun run;
    run.Read(MakeJpeg(recipe));
    EXPECT_TRUE(run.Aborting);
    EXPECT_TRUE(run.Bitmap.IsEmpty());
}

TEST(JpegReader, ProgressRisesToHundredAndAbortStopsBetweenRows) {
    TJpegRecipe recipe;
    recipe.Width = 32, recipe.Height = 200;
    const TBytes jpeg = MakeJpeg(recipe);
    TJpegRun all;
    std::vector<int> seen;
    all.Progress.Callback = [&](int p) { seen.push_back(p); };
    all.Read(jpeg);
    ASSERT_FALSE(seen.empty());
    // Progress climbs without repeating a value and finishes at 100.
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // only changes are reported

    TJpegRun stopped;
    // Aborting is set once progress reaches 50; the reader stops at the next row boundary, after
    // 100 of the 200 rows, and returns without throwing.
    stopped.Progress.Callback = [&](int p) {
        if (p >= 50) stopped.Aborting = true;
    };
    EXPECT_NO_THROW(stopped.Read(jpeg));
    EXPECT_TRUE(stopped.Aborting);
    EXPECT_EQ(stopped.Rows, 100);
}

TEST(JpegReader, MarkersMetadataAndColourProfile) {
    const TBytes xmp = [] {
        const std::string s = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta>packet</x:xmpmeta>";
        return TBytes(s.begin(), s.end());
    }();
    // Each chunk carries a sequence number and a total after its header; they are written second
    // first, so the joined "first-second" shows the reader orders them by number.
    auto iccChunk = [](int sequence, int total, const std::string& data) {
        std::string s = std::string("ICC_PROFILE") + '\0' + char(sequence) + char(total) + data;
        return TBytes(s.begin(), s.end());
    };
    const TBytes comment = {'h', 'e', 'l', 'l', 'o'};
    TJpegRecipe recipe;
    recipe.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{3, 0, 0, 2, {}, {}})},
                    {JPEG_APP0 + 2, iccChunk(2, 2, "second")},
                    {JPEG_APP0 + 2, iccChunk(1, 2, "first-")},
                    {JPEG_APP0 + 1, xmp},
                    {JPEG_COM, comment}};
    TJpegRun run;
    run.Read(MakeJpeg(recipe));
    const std::string profile(run.Params.ICC_Profile.begin(), run.Params.ICC_Profile.end());
    EXPECT_EQ(profile, "first-second");
    // XMP_Info holds the packet without the namespace header and its zero byte.
    EXPECT_EQ(run.Params.XMP_Info, "<x:xmpmeta>packet</x:xmpmeta>");
    EXPECT_EQ(run.Params.EXIF_Orientation, 3);
    // The JFIF marker is left out; the others come in file order.
    std::vector<int> types;
    for (const TIOJPEGMarker& m : run.Params.JPEG_MarkerList) types.push_back(m.Type);
    EXPECT_EQ(types, (std::vector<int>{0xE1, 0xE2, 0xE2, 0xE1, 0xFE}));
    // A marker's data is kept as its raw payload bytes.
    EXPECT_EQ(run.Params.JPEG_MarkerList.back().Data, comment);
}

TEST(JpegReader, DamagedBytesNeverCrash) {
    TJpegRecipe recipe;
    recipe.Width = 24, recipe.Height = 16;
    // The EXIF block carries its own thumbnail and orientation 6, so the damage also reaches the
    // thumbnail and turning paths.
    recipe.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{6, 72, 72, 2, MakeJpeg(TJpegRecipe{}), {}})}};
    const TBytes jpeg = MakeJpeg(recipe);
    uint32_t seed = 12345;
    // A fixed seed makes every run damage the same bytes; the high 24 bits are returned, since the
    // low bits of this kind of generator repeat quickly.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 300; ++round) {
        TBytes damaged = jpeg;
        // Each round changes one to four bytes, and every seventh round also cuts the file to a
        // random length.
        for (int k = 0; k < 1 + round % 4; ++k) damaged[next() % damaged.size()] = uint8_t(next());
        if (round % 7 == 0) damaged.resize(next() % damaged.size());
        TJpegRun run;
        run.Params.JPEG_EnableAdjustOrientation = true;
        run.Params.JPEG_GetThumbnail = round % 2 == 0;
        // A read must either return or throw EOVJpegException with Aborting set; any other
        // exception fails the test.
        try {
            run.Read(damaged);
        } catch (const EOVJpegException&) {
            EXPECT_TRUE(run.Aborting);
        }
    }
}
