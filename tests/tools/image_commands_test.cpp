// quorvix-tool's image commands as a user runs them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "support/test_support.h"

namespace {

struct Result {
    int status;
    std::string out;
};

Result Tool(const std::string& arguments) {
    const std::string command = QUORVIX_TOOL " " + arguments + " </dev/null 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// 2 x 1 pixels, 32 bits with alpha in a version 4 header is overkill here: a plain 24-bit file.
std::vector<uint8_t> TwoPixelBmp() {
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
    void SetUp() override { testsupport::WriteBytes(dir / "two.bmp", TwoPixelBmp()); }
    testsupport::TempDir dir;
};

TEST_F(ImageCommands, InfoTellsKindSizeAndPixelFormat) {
    const Result r = Tool("info " + dir / "two.bmp");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "kind: 5 Windows Bitmap\nsize: 2 x 1\npixel format: ov24RGB\n");
}

TEST_F(ImageCommands, DecodeWritesPam) {
    const std::string expected = std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
                                 std::string("\x1E\x14\x0A\x3C\x32\x28", 6);
    Result r = Tool("decode " + dir / "two.bmp " + dir / "out.pam --size 100x100");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testsupport::ReadFile(dir / "out.pam"), expected);

    ASSERT_EQ(testsupport::Run("zip -q pics.zip two.bmp", dir.Path()), 0);
    r = Tool("decode " + dir / "pics.zip/two.bmp " + dir / "inner.pam");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testsupport::ReadFile(dir / "inner.pam"), expected);
    r = Tool("info " + dir / "pics.zip/two.bmp");
    EXPECT_EQ(r.out, "kind: 5 Windows Bitmap\nsize: 2 x 1\npixel format: ov24RGB\n");
}

TEST_F(ImageCommands, FailuresExitWithOneAndSayWhy) {
    testsupport::WriteFile(dir / "words.txt", "not an image at all");
    struct Case { std::string args; std::string message; };
    const Case cases[] = {
        {"info " + dir / "words.txt", "Unknown file format"},
        {"decode " + dir / "missing.bmp " + dir / "x.pam", "missing.bmp: File not found"},
        {"decode " + dir / "two.bmp " + dir / "x.pam --size 10", "usage: quorvix-tool decode"},
        {"decode " + dir / "two.bmp " + dir / "no/such/folder/x.pam", "x.pam"},
        {"info", "usage: quorvix-tool info"},
    };
    for (const Case& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << " said " << r.out;
    }
}

}  // namespace
