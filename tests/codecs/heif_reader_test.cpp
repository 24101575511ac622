// The HEIF/HEIC and AVIF reader against libheif's own decode: alpha, the file's rotation applied
// once (not again by the EXIF orientation), the embedded thumbnail that covers a desired box,
// further top-level images, and truncated, damaged and oversized files.
#include "codecs/heif_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "picture_read_run.h"
#include "picture_test_files.h"

namespace {

// Any kind other than Heic is named AVIF; the name feeds both the skip message and the suffix of
// each instantiated test's name.
const char* Name(THeifKind kind) { return kind == THeifKind::Heic ? "HEIC" : "AVIF"; }

// Red top-left quarter, the rest blue: where the red lands tells the turn.
TRgbaPicture RedCorner(int width, int height) {
    // For 64 x 48 the red region is x < 32 and y < 24; the 250 and 10 values sit well past the 180
    // and 80 thresholds that IsRed and IsBlue use.
    return MakePicture(width, height, [=](int x, int y, uint8_t* p) {
        const bool red = x < width / 2 && y < height / 2;
        p[0] = red ? 250 : 10, p[1] = 10, p[2] = red ? 10 : 250, p[3] = 255;
    });
}

// Both take samples in blue, green, red order, so red is read from the third byte; the callers
// step three bytes per pixel along a scan line.
bool IsRed(const uint8_t* bgr) { return bgr[2] > 180 && bgr[0] < 80; }
bool IsBlue(const uint8_t* bgr) { return bgr[0] > 180 && bgr[2] < 80; }

// Every test runs once per kind, and SetUp skips that kind when libheif here cannot encode it,
// because each test makes its own file first.
class HeifReader : public ::testing::TestWithParam<THeifKind> {
protected:
    void SetUp() override {
        if (!CanEncodeHeif(GetParam())) GTEST_SKIP() << "no " << Name(GetParam()) << " encoder in libheif";
    }
};

}  // namespace

// The reference is libheif's own decode of the same bytes, and a largest difference of 0 demands
// an exact match, not a close one.
TEST_P(HeifReader, ThePrimaryImageMatchesLibheifWithAndWithoutAlpha) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        THeifRecipe recipe;
        recipe.Kind = GetParam();
        recipe.Picture = Gradient(64, 48);
        recipe.Alpha = alpha;
        const TBytes file = EncodeHeif(recipe);
        TPictureRun run;
        ASSERT_TRUE(run.Read(HeifReadProc, file)) << run.Error;
        EXPECT_EQ(LargestDifference(run.Bitmap, DecodeHeifBare(file, alpha)), 0);
        EXPECT_EQ(run.Bitmap.ExistingAlphaChannel() != nullptr, alpha);
        EXPECT_EQ(run.Params.ImageCount, 1);
        EXPECT_EQ(run.Params.SourceWidth, 64);
        EXPECT_EQ(run.Params.SourceHeight, 48);
        // SamplesPerPixel follows the file: three for the opaque file and four when it carries
        // alpha.
        EXPECT_EQ(run.Params.SamplesPerPixel, alpha ? 4 : 3);
    }
}

// Both passes must give the same turned bitmap, so the reader's result does not depend on
// SetAdjustOrientation.
TEST_P(HeifReader, TheFilesRotationIsAppliedOnceAndTheExifOrientationNotAgain) {
    // Stored 64 x 48 with the red quarter top-left; irot turns it a quarter clockwise for display,
    // and the EXIF block says the same (orientation 6).
    THeifRecipe recipe;
    recipe.Kind = GetParam();
    recipe.Picture = RedCorner(64, 48);
    recipe.Orientation = 6;
    recipe.Exif = ExifWithOrientation(6);
    const TBytes file = EncodeHeif(recipe);
    for (bool adjust : {false, true}) {
        SCOPED_TRACE(adjust);
        TPictureRun run;
        run.Params.SetAdjustOrientation(adjust);
        ASSERT_TRUE(run.Read(HeifReadProc, file)) << run.Error;
        // A quarter turn swaps the sides: 64 x 48 stored becomes 48 x 64 shown, and SourceWidth
        // reports the turned width.
        ASSERT_EQ(run.Bitmap.Width(), 48);
        ASSERT_EQ(run.Bitmap.Height(), 64);
        EXPECT_EQ(run.Params.SourceWidth, 48);
        // Orientation comes back as 1 so that a caller does not turn the already turned bitmap a
        // second time.
        EXPECT_EQ(run.Params.EXIF_Orientation, 1);
        // Traced: a clockwise turn sends stored (xs, ys) to (47 - ys, xs), so red xs < 32, ys < 24
        // lands at x >= 24, y < 32; (42, 5) is inside it, while (5, 5) and (42, 58) are outside.
        EXPECT_TRUE(IsRed(run.Bitmap.ScanLine(5) + 3 * 42));  // top right
        EXPECT_TRUE(IsBlue(run.Bitmap.ScanLine(5) + 3 * 5));
        EXPECT_TRUE(IsBlue(run.Bitmap.ScanLine(58) + 3 * 42));
        EXPECT_EQ(LargestDifference(run.Bitmap, DecodeHeifBare(file, false)), 0);
    }
}

// Fitting 320 x 240 into a 100 box gives 100 x 75 and into 160 gives 160 x 120, both covered by
// the 160 x 120 thumbnail; a 300 box needs 300 x 225, which it does not cover.
TEST_P(HeifReader, AnEmbeddedThumbnailStandsInOnlyWhenItCoversTheDesiredBox) {
    THeifRecipe recipe;
    recipe.Kind = GetParam();
    recipe.Picture = Solid(320, 240, 0, 0, 255);
    // The thumbnail is red and the primary blue, so the colour at (50, 50) tells which one was
    // decoded.
    recipe.Thumbnail = Solid(320, 240, 255, 0, 0);
    recipe.ThumbnailSide = 160;
    const TBytes file = EncodeHeif(recipe);
    struct Case {
        bool allowed;
        int box;
        bool thumbnail;
    };
    for (const Case& c : {Case{true, 100, true}, Case{true, 160, true}, Case{true, 300, false}, Case{false, 100, false}}) {
        SCOPED_TRACE(std::to_string(c.box) + (c.allowed ? " allowed" : ""));
        TPictureRun run;
        run.Params.SetDesiredSize(c.box, c.box, c.allowed);
        run.Params.SetEmbeddedThumbnails(c.allowed);
        ASSERT_TRUE(run.Read(HeifReadProc, file)) << run.Error;
        EXPECT_EQ(run.Bitmap.Width(), c.thumbnail ? 160 : 320);
        EXPECT_EQ(run.Bitmap.Height(), c.thumbnail ? 120 : 240);
        EXPECT_EQ(IsRed(run.Bitmap.ScanLine(50) + 3 * 50), c.thumbnail);
        // The source size reports the primary image even when the thumbnail was decoded.
        EXPECT_EQ(run.Params.SourceWidth, 320);
        EXPECT_EQ(run.Params.SourceHeight, 240);
    }
}

// Index 0 is the primary image and index 1 the first extra one; the same run is reused across
// reads.
TEST_P(HeifReader, FurtherTopLevelImagesAreReadByIndex) {
    THeifRecipe recipe;
    recipe.Kind = GetParam();
    recipe.Picture = Solid(32, 32, 0, 0, 255);
    recipe.Extra = {Solid(48, 16, 255, 0, 0)};
    const TBytes file = EncodeHeif(recipe);
    TPictureRun run;
    ASSERT_TRUE(run.Read(HeifReadProc, file, 1)) << run.Error;
    EXPECT_EQ(run.Params.ImageCount, 2);
    EXPECT_EQ(run.Bitmap.Width(), 48);
    // (20, 8) lies inside the 48 x 16 extra image, which is solid red.
    EXPECT_TRUE(IsRed(run.Bitmap.ScanLine(8) + 3 * 20));
    ASSERT_TRUE(run.Read(HeifReadProc, file, 0)) << run.Error;
    EXPECT_EQ(run.Bitmap.Width(), 32);
    // One past the last index fails with a text that names the index asked for.
    EXPECT_FALSE(run.Read(HeifReadProc, file, 2));
    EXPECT_EQ(run.Error, "HEIF: the file has no image 2");
}

TEST_P(HeifReader, TruncatedDamagedAndOversizedFilesFailWithAClearText) {
    THeifRecipe recipe;
    recipe.Kind = GetParam();
    recipe.Picture = Gradient(64, 48);
    const TBytes file = EncodeHeif(recipe);
    // The cuts range from an empty file through the first box headers to one byte short of the
    // whole.
    for (size_t cut : {size_t(0), size_t(8), size_t(24), size_t(100), file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TPictureRun run;
        EXPECT_FALSE(run.Read(HeifReadProc, TBytes(file.begin(), file.begin() + std::ptrdiff_t(cut))));
        // rfind with position 0 is a starts-with test: it returns 0 only when the text begins with
        // the prefix.
        EXPECT_EQ(run.Error.rfind("HEIF: ", 0), 0u) << run.Error;
    }
    // The coded data scrambled: libheif's decoder may object or give noise, but it comes back.
    TBytes damaged = file;
    // Every fifth byte of the second half is flipped; only a failure's text is checked, since the
    // decode may also succeed with noise.
    for (size_t i = damaged.size() / 2; i < damaged.size(); i += 5) damaged[i] ^= 0xA5;
    TPictureRun scrambled;
    if (!scrambled.Read(HeifReadProc, damaged)) {
        EXPECT_EQ(scrambled.Error.rfind("HEIF: ", 0), 0u);
    }

    // The picture's size patched to 30000 x 30000 in its "ispe" properties: far more than the file holds.
    TBytes oversized = file;
    const char ispe[] = "ispe";
    const uint8_t side[4] = {0x00, 0x00, 0x75, 0x30};
    int patched = 0;
    // Each match points at the box type; four bytes of version and flags follow, then the 32-bit
    // big-endian width at +8 and height at +12, and the search resumes past the match so that
    // every ispe box is patched.
    for (auto at = oversized.begin(); (at = std::search(at, oversized.end(), ispe, ispe + 4)) != oversized.end(); at += 4) {
        std::memcpy(&*(at + 8), side, 4);
        std::memcpy(&*(at + 12), side, 4);
        ++patched;
    }
    // Without at least one patched box, the failure below would not be testing the size check.
    ASSERT_GT(patched, 0);
    TPictureRun run;
    EXPECT_FALSE(run.Read(HeifReadProc, oversized));
    EXPECT_EQ(run.Error, "HEIF: the declared size 30000 x 30000 is more than the file can hold");
    // A failed read leaves no partial bitmap behind.
    EXPECT_TRUE(run.Bitmap.IsEmpty());
}

// The name generator makes the test names end in HEIC or AVIF rather than an index.
INSTANTIATE_TEST_SUITE_P(Kinds, HeifReader, ::testing::Values(THeifKind::Heic, THeifKind::Avif),
                         [](const ::testing::TestParamInfo<THeifKind>& info) { return std::string(Name(info.param)); });
