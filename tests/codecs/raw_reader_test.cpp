// The camera RAW reader against LibRaw's own tool (dcraw_emu) on DNG files written at run time:
// LinearRaw and Bayer raw data processed as dcraw_emu processes them, the embedded JPEG preview
// for a box it covers and for a full view when it is full size, half-size processing for a box
// the preview does not cover, the file's orientation, and cut files.
#include "codecs/raw_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "image/io_params.h"
#include "jpeg_test_files.h"
#include "picture_read_run.h"
#include "picture_test_files.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// dcraw_emu's processing with the camera's white balance, read back from the PPM it writes.
TRgbaPicture DecodeWithDcrawEmu(const TBytes& raw) {
    TempDir dir;
    testsupport::WriteBytes(dir / "in.dng", raw);
    if (testsupport::Run("dcraw_emu -w in.dng >/dev/null 2>&1", dir.Path()) != 0) return {};
    const std::string ppm = testsupport::ReadFile(dir / "in.dng.ppm");
    std::istringstream header(ppm);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    const size_t start = size_t(header.tellg()) + 1;
    return MakePicture(width, height, [&](int x, int y, uint8_t* p) {
        const char* s = ppm.data() + start + (size_t(y) * size_t(width) + size_t(x)) * 3;
        p[0] = uint8_t(s[0]), p[1] = uint8_t(s[1]), p[2] = uint8_t(s[2]), p[3] = 255;
    });
}

// Red top-left quarter, the rest a blue-green ramp: where the red lands tells the turn.
TRgbaPicture Scene(int width, int height) {
    return MakePicture(width, height, [=](int x, int y, uint8_t* p) {
        const bool red = x < width / 2 && y < height / 2;
        p[0] = red ? 220 : 20, p[1] = red ? 30 : uint8_t(60 + y * 100 / height), p[2] = red ? 30 : uint8_t(90 + x * 100 / width);
        p[3] = 255;
    });
}

// A uniform JPEG of one colour, which no processing of the scene gives.
TBytes PreviewJpeg(int width, int height) {
    TJpegRecipe recipe;
    recipe.Width = width, recipe.Height = height;
    recipe.Pixel = [](int, int, uint8_t* s) { s[0] = 250, s[1] = 200, s[2] = 0; };
    return MakeJpeg(recipe);
}

bool IsPreviewColour(const uint8_t* bgr) { return bgr[2] > 230 && bgr[1] > 180 && bgr[0] < 30; }

TPictureRun& Boxed(TPictureRun& run, int width, int height) {
    run.Params.DesiredWidth = width, run.Params.DesiredHeight = height, run.Params.DesiredSizeSet = true;
    return run;
}

}  // namespace

TEST(RawReader, RawDataIsProcessedAsDcrawEmuProcessesIt) {
    for (bool cfa : {false, true}) {
        SCOPED_TRACE(cfa ? "Bayer" : "LinearRaw");
        TDngRecipe recipe;
        recipe.Raw = Scene(64, 48), recipe.Cfa = cfa;
        const TBytes file = WriteDng(recipe);
        const TRgbaPicture expected = DecodeWithDcrawEmu(file);
        ASSERT_EQ(expected.Width, 64);
        TPictureRun run;
        ASSERT_TRUE(run.Read(RawReadProc, file)) << run.Error;
        EXPECT_EQ(run.Params.ImageCount, 1);
        EXPECT_EQ(run.Params.SourceWidth, 64);
        EXPECT_EQ(run.Params.SourceHeight, 48);
        EXPECT_EQ(LargestDifference(run.Bitmap, expected), 0);
    }
}

TEST(RawReader, TheEmbeddedPreviewServesWhatItCovers) {
    TDngRecipe recipe;
    recipe.Raw = Scene(400, 300);
    recipe.PreviewJpeg = PreviewJpeg(400, 300), recipe.PreviewWidth = 400, recipe.PreviewHeight = 300;
    const TBytes full = WriteDng(recipe);
    // A full-size preview: a full view shows it, a thumbnail takes it at libjpeg's reduced scale.
    TPictureRun view;
    ASSERT_TRUE(view.Read(RawReadProc, full)) << view.Error;
    EXPECT_EQ(view.Bitmap.Width(), 400);
    EXPECT_TRUE(IsPreviewColour(view.Bitmap.ScanLine(10) + 30));
    TPictureRun thumb;
    ASSERT_TRUE(Boxed(thumb, 96, 72).Read(RawReadProc, full)) << thumb.Error;
    EXPECT_EQ(thumb.Params.SourceWidth, 400);
    EXPECT_EQ(thumb.Bitmap.Width(), 100);  // 1/4 still covers the box
    EXPECT_TRUE(IsPreviewColour(thumb.Bitmap.ScanLine(5) + 15));

    // A small preview: a thumbnail it covers takes it; a larger box and a full view process the
    // raw data, at half size where that covers the box.
    // (LibRaw halves Bayer data only.)
    recipe.Cfa = true;
    recipe.PreviewJpeg = PreviewJpeg(100, 75), recipe.PreviewWidth = 100, recipe.PreviewHeight = 75;
    const TBytes small = WriteDng(recipe);
    TPictureRun covered;
    ASSERT_TRUE(Boxed(covered, 80, 60).Read(RawReadProc, small)) << covered.Error;
    EXPECT_TRUE(IsPreviewColour(covered.Bitmap.ScanLine(5) + 15));
    TPictureRun half;
    ASSERT_TRUE(Boxed(half, 160, 120).Read(RawReadProc, small)) << half.Error;
    EXPECT_EQ(half.Bitmap.Width(), 200);
    EXPECT_EQ(half.Bitmap.Height(), 150);
    EXPECT_FALSE(IsPreviewColour(half.Bitmap.ScanLine(5) + 15));
    TPictureRun whole;
    ASSERT_TRUE(whole.Read(RawReadProc, small)) << whole.Error;
    EXPECT_EQ(whole.Bitmap.Width(), 400);
    EXPECT_FALSE(IsPreviewColour(whole.Bitmap.ScanLine(5) + 15));
}

// Orientation 6 (a quarter clockwise): the preview and the processed raw data come out 30 x 40
// with the red quarter at the top right, when the window turns pictures, and stored when not.
TEST(RawReader, TheFilesOrientationTurnsPreviewAndRawAlike) {
    TDngRecipe recipe;
    recipe.Raw = Scene(40, 30), recipe.Orientation = 6;
    const TBytes plain = WriteDng(recipe);
    TJpegRecipe preview;
    preview.Width = 200, preview.Height = 150;
    preview.Pixel = [](int x, int y, uint8_t* s) {
        const bool red = x < 100 && y < 75;
        s[0] = red ? 230 : 20, s[1] = 20, s[2] = red ? 20 : 230;
    };
    recipe.Raw = Scene(200, 150);
    recipe.PreviewJpeg = MakeJpeg(preview), recipe.PreviewWidth = 200, recipe.PreviewHeight = 150;
    const TBytes withPreview = WriteDng(recipe);
    auto isRed = [](const uint8_t* bgr) { return bgr[2] > 150 && bgr[1] < 90; };
    for (bool turn : {true, false}) {
        SCOPED_TRACE(turn ? "turned" : "as stored");
        TPictureRun raw;
        raw.Params.RAW_EnableAdjustOrientation = turn;
        ASSERT_TRUE(raw.Read(RawReadProc, plain)) << raw.Error;
        ASSERT_EQ(raw.Bitmap.Width(), turn ? 30 : 40);
        EXPECT_TRUE(isRed(raw.Bitmap.ScanLine(3) + 3 * (raw.Bitmap.Width() - 4)) == turn);
        if (turn) {
            EXPECT_EQ(LargestDifference(raw.Bitmap, DecodeWithDcrawEmu(plain)), 0);
        }
        TPictureRun thumb;
        thumb.Params.RAW_EnableAdjustOrientation = turn;
        ASSERT_TRUE(Boxed(thumb, 60, 80).Read(RawReadProc, withPreview)) << thumb.Error;
        ASSERT_EQ(thumb.Bitmap.Width() < thumb.Bitmap.Height(), turn);
        EXPECT_LT(thumb.Bitmap.Width(), 200);
        EXPECT_TRUE(isRed(thumb.Bitmap.ScanLine(5) + 3 * (thumb.Bitmap.Width() - 10)) == turn);
    }
}

TEST(RawReader, CutAndForeignFilesFailWithAReason) {
    TDngRecipe recipe;
    recipe.Raw = Scene(64, 48);
    const TBytes file = WriteDng(recipe);
    for (size_t keep : {file.size() / 2, size_t(300), size_t(16)}) {
        SCOPED_TRACE(keep);
        TPictureRun run;
        EXPECT_FALSE(run.Read(RawReadProc, TBytes(file.begin(), file.begin() + long(keep))));
        EXPECT_EQ(run.Error.rfind("RAW: ", 0), 0u) << run.Error;
    }
    TPictureRun foreign;
    EXPECT_FALSE(foreign.Read(RawReadProc, PreviewJpeg(16, 16)));
    EXPECT_EQ(foreign.Kind, TOVErrorKind::Unsupported) << foreign.Error;
}
