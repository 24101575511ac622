// quorvix-tool's image commands as a user runs them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "../codecs/gif_test_files.h"
#include "../codecs/jpeg_test_files.h"
#include "../codecs/picture_test_files.h"
#include "../codecs/png_test_files.h"
#include "support/test_support.h"

namespace {

using Result = testsupport::CommandResult;

// QUORVIX_TOOL is joined to " " by adjacent-literal concatenation, so it must expand to a string
// literal; the arguments are then appended to form the command line that RunCapture runs.
Result Tool(const std::string& arguments) { return testsupport::RunCapture(QUORVIX_TOOL " " + arguments); }

// 2 x 1 pixels, 32 bits with alpha in a version 4 header is overkill here: a plain 24-bit file.
std::vector<uint8_t> TwoPixelBmp() {
    // Offsets follow from the layout: 14-byte file header plus 40-byte info header gives pixel
    // data at 54. One row of 2 pixels is 6 bytes, padded to 8 because BMP rows are multiples of 4,
    // so the file size is 54 + 8 = 62.
    return {
        'B', 'M',            // signature
        62, 0, 0, 0,         // file size
        0, 0, 0, 0,          // reserved
        54, 0, 0, 0,         // pixel data offset
        40, 0, 0, 0,         // info header size
        2, 0, 0, 0,          // width
        1, 0, 0, 0,          // height
        1, 0,                // planes
        24, 0,               // bits per pixel
        0, 0, 0, 0,          // compression: none
        0, 0, 0, 0,          // image size
        0, 0, 0, 0,          // x pixels per metre
        0, 0, 0, 0,          // y pixels per metre
        0, 0, 0, 0,          // colours used
        0, 0, 0, 0,          // colours important
        10, 20, 30,          // pixel 0: blue, green, red
        40, 50, 60,          // pixel 1
        0, 0,                // row padding
    };
}

class ImageCommands : public ::testing::Test {
protected:
    // Each test starts from a fresh temporary folder that holds only two.bmp, so tests cannot see
    // each other's files.
    void SetUp() override { testsupport::WriteBytes(dir / "two.bmp", TwoPixelBmp()); }
    testsupport::TempDir dir;
};

TEST_F(ImageCommands, InfoTellsKindSizeAndPixelFormat) {
    const Result r = Tool("info " + dir / "two.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    // The whole output is compared, so the field order, the wording and the final newline are all
    // fixed by this line.
    EXPECT_EQ(r.out, "kind: 5 Windows Bitmap\nsize: 2 x 1\npixel format: ov24RGB\n");
}

TEST_F(ImageCommands, InfoCountsThePagesAndFramesThatDecodeFrameReaches) {
    // The three pages have distinct sizes, so the header of the decoded PAM shows which page
    // --frame picked.
    testsupport::WriteBytes(dir / "pages.tif", WriteTiff({RgbPage(Gradient(8, 6), false), RgbPage(Gradient(5, 4), false),
                                                          RgbPage(Gradient(3, 3), false)}));
    std::vector<TWebpFrame> frames(2);
    // The third argument to Gradient is each frame's index, 0 or 1, so the two frames are built
    // from different arguments.
    for (TWebpFrame& f : frames) f.Picture = Gradient(6, 4, int(&f - frames.data()));
    testsupport::WriteBytes(dir / "moving.webp", EncodeWebpAnimation(frames, 0));
    Result r = Tool("info " + dir / "pages.tif");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\npages: 3\n"), std::string::npos) << r.out;
    r = Tool("info " + dir / "moving.webp");
    EXPECT_NE(r.out.find("\nframes: 2\n"), std::string::npos) << r.out;
    // --frame 1 is zero-based and selects the second page, the 5 x 4 one, which the WIDTH/HEIGHT
    // check below confirms.
    r = Tool("decode " + dir / "pages.tif " + dir / "page2.pam --frame 1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(testsupport::ReadFile(dir / "page2.pam").find("WIDTH 5\nHEIGHT 4"), std::string::npos);
}

TEST_F(ImageCommands, DecodeWritesPam) {
    // The PAM pixels are the BMP's blue-green-red triples in RGB order. Pixel 0, stored as 10, 20,
    // 30, is written as 0x1E 0x14 0x0A.
    const std::string expected = std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
                                 std::string("\x1E\x14\x0A\x3C\x32\x28", 6);
    // A --size box larger than the picture still yields the 2 x 1 original, so the requested size
    // does not enlarge the image.
    Result r = Tool("decode " + dir / "two.bmp " + dir / "out.pam --size 100x100");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testsupport::ReadFile(dir / "out.pam"), expected);

    // zip runs inside the temporary folder, so pics.zip/two.bmp names the entry. That entry must
    // decode byte for byte like the loose file.
    ASSERT_EQ(testsupport::Run("zip -q pics.zip two.bmp", dir.Path()), 0);
    r = Tool("decode " + dir / "pics.zip/two.bmp " + dir / "inner.pam");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testsupport::ReadFile(dir / "inner.pam"), expected);
    r = Tool("info " + dir / "pics.zip/two.bmp");
    EXPECT_EQ(r.out, "kind: 5 Windows Bitmap\nsize: 2 x 1\npixel format: ov24RGB\n");
}

TEST_F(ImageCommands, FailuresExitWithOneUsageWithTwoAndSayWhy) {
    testsupport::WriteFile(dir / "words.txt", "not an image at all");
    struct Case { std::string args; int status; std::string message; };
    // A --size without a height counts as a usage error (2). An output folder that does not exist
    // is a failure (1) whose message names the output file.
    const Case cases[] = {
        {"info " + dir / "words.txt", 1, "Unknown file format"},
        {"decode " + dir / "missing.bmp " + dir / "x.pam", 1, "missing.bmp: File not found"},
        {"decode " + dir / "two.bmp " + dir / "x.pam --size 10", 2, "usage: quorvix-tool decode"},
        {"decode " + dir / "two.bmp " + dir / "no/such/folder/x.pam", 1, "x.pam"},
        {"info", 2, "usage: quorvix-tool info"},
    };
    for (const Case& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Only a substring of the output is required, so any extra text around the message does
        // not fail the test.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << " said " << r.out;
    }
}

// The PAM that decode writes for an RGB image of the given size.
std::string PamHeader(int width, int height, const char* type = "RGB", int depth = 3) {
    // The defaults describe 24-bit RGB; images with alpha pass "RGB_ALPHA" and depth 4.
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + type + "\nENDHDR\n";
}

TEST_F(ImageCommands, DecodeReadsJpegPngAndGifFrames) {
    TJpegRecipe jpeg;
    jpeg.Width = 64, jpeg.Height = 48;
    testsupport::WriteBytes(dir / "photo.jpg", MakeJpeg(jpeg));
    // In PNG, colour type 6 at 8 bits is RGBA. The leading 0 is the row's filter byte, and the
    // pixel 10, 20, 30, 40 must come out unchanged.
    testsupport::WriteBytes(dir / "dot.png", TPngWriter(1, 1, 8, 6).ImageData({0, 10, 20, 30, 40}).Finish());
    // Palette index 1 is red and 2 is green; frame pixels refer to these indices.
    const std::vector<TGifColour> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Frame 0 red, red; frame 1 puts green over the second pixel.
    testsupport::WriteBytes(dir / "anim.gif",
                            TGifWriter(2, 1, colours).Indices(0, 0, 2, 1, {1, 1}).Indices(1, 0, 1, 1, {2}).Finish());
    struct Case {
        std::string in, out, options;
        std::string pam;  // the whole file, or its header when the pixels are lossy
        bool headerOnly;
    };
    const Case cases[] = {
        {"photo.jpg", "photo.pam", "", PamHeader(64, 48), true},
        {"photo.jpg", "small.pam", " --size 8x6", PamHeader(8, 6), true},
        {"dot.png", "dot.pam", "", PamHeader(1, 1, "RGB_ALPHA", 4) + std::string("\x0A\x14\x1E\x28", 4), false},
        // Composed frames carry the canvas's alpha.
        {"anim.gif", "f0.pam", "", PamHeader(2, 1, "RGB_ALPHA", 4) + std::string("\xFF\0\0\xFF\xFF\0\0\xFF", 8), false},
        {"anim.gif", "f1.pam", " --frame 1", PamHeader(2, 1, "RGB_ALPHA", 4) + std::string("\xFF\0\0\xFF\0\xFF\0\xFF", 8), false},
    };
    // JPEG is lossy, so for those cases only the header prefix of the written file is compared.
    for (const Case& c : cases) {
        const Result r = Tool("decode " + dir / c.in + " " + dir / c.out + c.options);
        ASSERT_EQ(r.status, 0) << c.in << c.options << ": " << r.out;
        const std::string written = testsupport::ReadFile(dir / c.out);
        EXPECT_EQ(c.headerOnly ? written.substr(0, c.pam.size()) : written, c.pam) << c.out;
    }
    // The GIF has frames 0 and 1 only, so index 2 must fail with status 1 and a message naming the
    // frame.
    const Result missing = Tool("decode " + dir / "anim.gif " + dir / "x.pam --frame 2");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("GIF has no frame 2"), std::string::npos) << missing.out;
}

}  // namespace

TEST_F(ImageCommands, EntriesOfAStoredZipAndOfATarAreRead) {
    TJpegRecipe jpeg;
    jpeg.Width = 20, jpeg.Height = 10;
    testsupport::WriteBytes(dir / "a.jpg", MakeJpeg(jpeg));
    // zip -0 stores entries uncompressed, and the tar lists the files in the opposite order. Both
    // archives must give the same info for a.jpg.
    ASSERT_EQ(testsupport::Run("zip -q -0 photos.zip a.jpg two.bmp && tar cf pics.tar two.bmp a.jpg", dir.Path()), 0);
    for (const std::string& entry : {dir / "photos.zip/a.jpg", dir / "pics.tar/a.jpg"}) {
        const Result r = Tool("info " + entry);
        EXPECT_EQ(r.status, 0) << entry << ": " << r.out;
        EXPECT_EQ(r.out, "kind: 3 JPEG Image\nsize: 20 x 10\npixel format: ov24RGB\n") << entry;
    }
    // Only the exit status is checked for the BMP entry read from the tar.
    const Result bmp = Tool("decode " + dir / "pics.tar/two.bmp " + dir / "two.pam");
    EXPECT_EQ(bmp.status, 0) << bmp.out;
}
