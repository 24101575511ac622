// The JPEG, PNG and GIF readers behind the loading front end: found by content, facts of one
// load never leaking into the next, reader exceptions reaching the caller.
#include <gtest/gtest.h>

#include "codecs/builtin_codecs.h"
#include "codecs/jpeg_reader.h"
#include "core/stream.h"
#include "gif_test_files.h"
#include "image/file_types.h"
#include "image/format_detection.h"
#include "image/ovanta_io.h"
#include "jpeg_test_files.h"
#include "png_test_files.h"
#include "support/test_support.h"

namespace {

class CodecLoading : public ::testing::Test {
protected:
    // Registered before each test, since Load gives no file type and the reader has to be picked
    // from the bytes.
    void SetUp() override { RegisterBuiltInFileFormats(); }
    bool Load(const TBytes& bytes) {
        // Built over bytes.data(), which must outlive the stream; both end with this call.
        TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
        return io.LoadFromStream(stream);
    }
    TOvantaIO io;
};

}  // namespace

TEST_F(CodecLoading, EachKindIsFoundByContentAndRead) {
    TJpegRecipe jpeg;
    jpeg.Width = 40, jpeg.Height = 30;
    struct Case {
        const char* name;
        TBytes bytes;
        TFileType kind;
        int width, height;
    };
    // The GIF gives 20 index bytes for its 5 x 4 frame; FileType must name the kind that was
    // detected.
    const Case cases[] = {
        {"JPEG", MakeJpeg(jpeg), ftJPEG, 40, 30},
        {"PNG", TPngWriter(3, 2, 8, 2).ImageData(TBytes(2 * 10, 0)).Finish(), ftPNG, 3, 2},
        {"GIF", TGifWriter(5, 4, {{0, 0, 0}, {255, 0, 0}}).Indices(0, 0, 5, 4, TBytes(20, 1)).Finish(), ftGIF, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Load(c.bytes)) << io.LastError();
        EXPECT_EQ(io.Params().FileType, c.kind);
        EXPECT_EQ(io.Bitmap()->Width(), c.width);
        EXPECT_EQ(io.Bitmap()->Height(), c.height);
    }
}

// The Exif segment turns the 40 x 30 image into one 30 wide when orientation adjustment is on.
// Loading the plain copy next must give 40 and no Exif flag.
TEST_F(CodecLoading, FactsOfOneLoadDoNotReachTheNext) {
    TJpegRecipe turned;
    turned.Width = 40, turned.Height = 30;
    turned.Markers = {{JPEG_APP0 + 1, MakeExifSegment(TExifRecipe{6, 0, 0, 2, {}, {}})}};
    TJpegRecipe plain = turned;
    plain.Markers.clear();
    io.Params().JPEG_EnableAdjustOrientation = true;
    ASSERT_TRUE(Load(MakeJpeg(turned)));
    EXPECT_EQ(io.Bitmap()->Width(), 30);
    ASSERT_TRUE(Load(MakeJpeg(plain)));
    EXPECT_EQ(io.Bitmap()->Width(), 40);
    EXPECT_FALSE(io.Params().EXIF_HasEXIFData);

    // The length 9 keeps the NUL that splits the keyword Title from the text One; a std::string
    // built from the literal alone would stop at it.
    const TBytes png = TPngWriter(1, 1, 8, 0).Chunk("tEXt", Text(std::string("Title\0One", 9))).ImageData({0, 1}).Finish();
    ASSERT_TRUE(Load(png));
    ASSERT_TRUE(Load(png));
    // After two loads of the same file, the lists hold one entry, not two.
    EXPECT_EQ(io.Params().PNG_TextKeys.size(), 1u);
    EXPECT_EQ(io.Params().PNG_TextPairs.size(), 1u);
    const TBytes gif = TGifWriter(1, 1, {{0, 0, 0}, {1, 1, 1}}).Comment("once").Indices(0, 0, 1, 1, {0}).Finish();
    ASSERT_TRUE(Load(gif));
    ASSERT_TRUE(Load(gif));
    EXPECT_EQ(io.Params().GIF_CommentList.size(), 1u);
}

TEST_F(CodecLoading, AFatalJpegErrorReachesTheCallerWithAborting) {
    TBytes lossless = MakeJpeg(TJpegRecipe{});
    // The search starts after the two-byte start marker and changes only the first 0xFF 0xC0 frame
    // marker, to 0xC3, a lossless frame.
    for (size_t i = 2; i + 1 < lossless.size(); ++i)
        if (lossless[i] == 0xFF && lossless[i + 1] == 0xC0) {
            lossless[i + 1] = 0xC3;
            break;
        }
    // The exception passes through Load uncaught, and io is left aborting.
    EXPECT_THROW(Load(lossless), EOVJpegException);
    EXPECT_TRUE(io.Aborting());
}

TEST_F(CodecLoading, AnimationFramesByImageIndex) {
    const TBytes gif = TGifWriter(2, 1, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}})
                           .Indices(0, 0, 2, 1, {1, 1})
                           .Indices(1, 0, 1, 1, {2})
                           .Finish();
    io.Params().ImageIndex = 1;
    ASSERT_TRUE(Load(gif));
    EXPECT_EQ(io.Params().ImageIndex, 1);
    EXPECT_EQ(io.Params().ImageCount, 2);
    // Byte 4 is the middle of pixel 1's three bytes, its green; frame 1 covers only x 1.
    EXPECT_EQ(io.Bitmap()->ScanLine(0)[4], 255);  // green over the second pixel
    io.Params().ImageIndex = 2;
    // Index 2 lies past the two frames, so the load fails.
    EXPECT_FALSE(Load(gif));
}

TEST_F(CodecLoading, ImageCountOfAGifFileIsItsFrameCount) {
    testsupport::TempDir dir;
    const TBytes gif = TGifWriter(1, 1, {{0, 0, 0}, {9, 9, 9}}).Indices(0, 0, 1, 1, {0}).Indices(0, 0, 1, 1, {1}).Indices(0, 0, 1, 1, {0}).Finish();
    // CountImagesInFile takes a path, so the bytes are first written to a temporary directory.
    testsupport::WriteBytes(dir / "three.gif", gif);
    EXPECT_EQ(CountImagesInFile(dir / "three.gif"), 3);
}
