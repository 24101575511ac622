// The JPEG XL reader against libjxl's own tool (djxl) and the pictures the files were made from:
// lossless and lossy stills with and without alpha, the header's orientation, animations frame by
// frame (delays, loops, the playing view's cache), the 1:8 image for a small box, and cut and
// damaged files.
#include "codecs/jxl_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "image/io_params.h"
#include "picture_read_run.h"
#include "picture_test_files.h"
#include "png_test_files.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// djxl's decode of the file, read back from the PNG it writes.
TRgbaPicture DecodeWithDjxl(const TBytes& jxl) {
    TempDir dir;
    testsupport::WriteBytes(dir / "in.jxl", jxl);
    if (testsupport::Run("djxl in.jxl out.png >/dev/null 2>&1", dir.Path()) != 0) return {};
    const std::string png = testsupport::ReadFile(dir / "out.png");
    const TPngReference decoded = DecodeWithLibpng(TBytes(png.begin(), png.end()));
    return MakePicture(decoded.Width, decoded.Height, [&](int x, int y, uint8_t* p) {
        const uint8_t* bgra = decoded.Pixel(x, y);
        p[0] = bgra[2], p[1] = bgra[1], p[2] = bgra[0], p[3] = bgra[3];
    });
}

TRgbaPicture Opaque(TRgbaPicture picture) {
    for (size_t i = 3; i < picture.Rgba.size(); i += 4) picture.Rgba[i] = 255;
    return picture;
}

}  // namespace

TEST(JxlReader, StillsMatchTheirSourceOrLibjxlsOwnDecoder) {
    struct TCase {
        const char* name;
        bool lossless, alpha;
        int tolerance;  // against the source when lossless, against djxl when not
    };
    for (const TCase& c : {TCase{"lossless RGB", true, false, 0}, TCase{"lossless RGBA", true, true, 0},
                           TCase{"lossy RGB (XYB)", false, false, 1}, TCase{"lossy RGBA (XYB)", false, true, 1}}) {
        SCOPED_TRACE(c.name);
        TJxlRecipe recipe;
        recipe.Frames = {c.alpha ? Gradient(61, 37) : Opaque(Gradient(61, 37))};
        recipe.Alpha = c.alpha, recipe.Lossless = c.lossless;
        const TBytes file = EncodeJxl(recipe);
        TPictureRun run;
        ASSERT_TRUE(run.Read(JxlReadProc, file)) << run.Error;
        EXPECT_EQ(run.Params.ImageCount, 1);
        EXPECT_EQ(run.Params.SourceWidth, 61);
        EXPECT_EQ(run.Params.SamplesPerPixel, c.alpha ? 4 : 3);
        EXPECT_EQ(run.Bitmap.ExistingAlphaChannel() != nullptr, c.alpha);
        const TRgbaPicture expected = c.lossless ? recipe.Frames[0] : DecodeWithDjxl(file);
        const int difference = LargestDifference(run.Bitmap, expected);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
    }
}

// Stored 40 x 30 with its header saying "turn a quarter clockwise": shown 30 x 40, as djxl shows it.
TEST(JxlReader, TheHeadersOrientationTurnsThePicture) {
    TJxlRecipe recipe;
    recipe.Frames = {Opaque(Gradient(40, 30))};
    recipe.Orientation = 6;
    const TBytes file = EncodeJxl(recipe);
    TPictureRun run;
    ASSERT_TRUE(run.Read(JxlReadProc, file)) << run.Error;
    EXPECT_EQ(run.Bitmap.Width(), 30);
    EXPECT_EQ(run.Bitmap.Height(), 40);
    EXPECT_EQ(run.Params.SourceWidth, 30);
    const TRgbaPicture stored = recipe.Frames[0];
    const TRgbaPicture turned = MakePicture(30, 40, [&](int x, int y, uint8_t* p) {
        std::copy_n(stored.At(y, 29 - x), 4, p);
    });
    EXPECT_EQ(LargestDifference(run.Bitmap, turned), 0);
    EXPECT_EQ(LargestDifference(run.Bitmap, DecodeWithDjxl(file)), 0);
}

TEST(JxlReader, AnimationsGiveEachFrameWithItsDelayAndAPlayingViewDecodesEachOnce) {
    TJxlRecipe recipe;
    for (int i = 0; i < 4; ++i) recipe.Frames.push_back(Opaque(Gradient(24, 16, i * 7 + 1)));
    recipe.DurationsMs = {100, 250, 40, 1000};
    recipe.LoopCount = 3;
    const TBytes file = EncodeJxl(recipe);
    TOVMemoryViewStream counted(file.data(), int64_t(file.size()));
    EXPECT_EQ(CountJxlFrames(counted), 4);
    EXPECT_EQ(counted.Position(), 0);

    TPictureRun run;
    run.Params.JXL_FrameCache = std::make_shared<TOVJxlFrameCache>();
    for (int frame : {0, 1, 2, 3}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(run.Read(JxlReadProc, file, frame)) << run.Error;
        EXPECT_EQ(run.Params.ImageCount, 4);
        EXPECT_EQ(run.Params.JXL_Delay, recipe.DurationsMs[size_t(frame)]);
        EXPECT_EQ(run.Params.JXL_LoopCount, 3);
        EXPECT_EQ(LargestDifference(run.Bitmap, recipe.Frames[size_t(frame)]), 0);
    }
    EXPECT_EQ(run.Params.JXL_FrameCache->FramesDecoded(), 4);
    // Back to the start rewinds; a frame read without the cache is the same picture.
    ASSERT_TRUE(run.Read(JxlReadProc, file, 0)) << run.Error;
    EXPECT_EQ(LargestDifference(run.Bitmap, recipe.Frames[0]), 0);
    TPictureRun alone;
    ASSERT_TRUE(alone.Read(JxlReadProc, file, 2)) << alone.Error;
    EXPECT_EQ(LargestDifference(alone.Bitmap, recipe.Frames[2]), 0);
    EXPECT_FALSE(alone.Read(JxlReadProc, file, 4));
    EXPECT_EQ(alone.Error, "JPEG XL: the file has no frame 4");
}

// A thumbnail box far smaller than the picture: the 1:8 image, reduced, close to the full decode.
TEST(JxlReader, ASmallBoxIsServedFromTheEighthSizeImage) {
    TJxlRecipe recipe;
    // Smooth colour under fine grain: the grain, which the 1:8 image leaves out, takes most bytes.
    recipe.Frames = {MakePicture(1024, 768, [](int x, int y, uint8_t* p) {
        const int grain = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 27) - 16;
        p[0] = uint8_t(std::clamp(x / 5 + 20 + grain, 0, 255)), p[1] = uint8_t(std::clamp(y / 4 + 20 + grain, 0, 255));
        p[2] = uint8_t(std::clamp((x + y) / 8 + 20 - grain, 0, 255)), p[3] = 255;
    })};
    recipe.Lossless = false, recipe.ProgressiveDc = true;
    const TBytes file = EncodeJxl(recipe);
    TPictureRun full;
    ASSERT_TRUE(full.Read(JxlReadProc, file)) << full.Error;
    TPictureRun thumb;
    thumb.Params.DesiredWidth = 64, thumb.Params.DesiredHeight = 48, thumb.Params.DesiredSizeSet = true;
    ASSERT_TRUE(thumb.Read(JxlReadProc, file)) << thumb.Error;
    EXPECT_EQ(thumb.Params.SourceWidth, 1024);
    ASSERT_LE(thumb.Bitmap.Width(), 256);
    ASSERT_GE(thumb.Bitmap.Width(), 128);
    // Every reduced pixel near the average of the full picture's block it stands for.
    const int factor = 1024 / thumb.Bitmap.Width();
    int worst = 0;
    for (int y = 0; y < thumb.Bitmap.Height(); y += 7)
        for (int x = 0; x < thumb.Bitmap.Width(); x += 7)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx) sum += full.Bitmap.ScanLine(y * factor + dy)[3 * (x * factor + dx) + c];
                worst = std::max(worst, std::abs(thumb.Bitmap.ScanLine(y)[3 * x + c] - sum / (factor * factor)));
            }
    EXPECT_LE(worst, 12);
    // The 1:8 image comes first in the file: a copy cut after it still gives the thumbnail, which
    // a full decode would not.
    const TBytes head(file.begin(), file.begin() + long(file.size() / 2));
    TPictureRun cut;
    EXPECT_FALSE(cut.Read(JxlReadProc, head));
    cut.Params.DesiredWidth = 64, cut.Params.DesiredHeight = 48, cut.Params.DesiredSizeSet = true;
    ASSERT_TRUE(cut.Read(JxlReadProc, head)) << cut.Error;
    EXPECT_EQ(cut.Bitmap.Width(), thumb.Bitmap.Width());
}

TEST(JxlReader, CutAndDamagedFilesFailWithTheirKind) {
    TJxlRecipe recipe;
    recipe.Frames = {Opaque(Gradient(300, 200))};
    const TBytes file = EncodeJxl(recipe);
    TPictureRun run;
    const TBytes cut(file.begin(), file.begin() + long(file.size() / 2));
    EXPECT_FALSE(run.Read(JxlReadProc, cut));
    EXPECT_EQ(run.Error, "JPEG XL: the file is cut short");
    EXPECT_EQ(run.Kind, TOVErrorKind::Truncated);
    TBytes damaged = file;
    for (size_t i = 20; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    EXPECT_FALSE(run.Read(JxlReadProc, damaged));
    EXPECT_EQ(run.Error.rfind("JPEG XL: ", 0), 0u) << run.Error;
    EXPECT_FALSE(run.Read(JxlReadProc, TBytes{0xFF, 0x0A, 0, 0}));
    EXPECT_EQ(run.Kind == TOVErrorKind::Truncated || run.Kind == TOVErrorKind::Damaged, true) << run.Error;
}
