// quorvix-tool thumbnail as a file manager runs it: no home folder, no display, no terminal.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "../codecs/jpeg_test_files.h"
#include "support/test_support.h"

namespace {

using Result = testsupport::CommandResult;

// The sandbox GNOME runs thumbnailers in has an empty environment.
Result Thumbnail(const std::string& arguments) {
    return testsupport::RunCapture("env -i " QUORVIX_TOOL " thumbnail " + arguments);
}

struct TColour {
    uint8_t r, g, b;
};
constexpr TColour kRed{220, 30, 30}, kGreen{30, 200, 40}, kBlue{30, 50, 220};

TBytes SolidJpeg(TColour colour, int width = 300, int height = 400) {
    TJpegRecipe recipe;
    recipe.Width = width;
    recipe.Height = height;
    recipe.Pixel = [colour](int, int, uint8_t* s) {
        s[0] = colour.r;
        s[1] = colour.g;
        s[2] = colour.b;
    };
    return MakeJpeg(recipe);
}

bool Near(QRgb pixel, TColour colour) {
    return std::abs(qRed(pixel) - colour.r) < 24 && std::abs(qGreen(pixel) - colour.g) < 24 &&
           std::abs(qBlue(pixel) - colour.b) < 24;
}

struct TPage {
    std::string path;
    TColour colour;
};

struct TCoverCase {
    const char* what;
    const char* archive;  // its name tells the kind
    const char* pack;     // run in the folder of the pages, writes ../ARCHIVE
    std::vector<TPage> pages;
    TColour cover;
};

void PrintTo(const TCoverCase& c, std::ostream* os) { *os << c.what; }

class ThumbnailCommand : public ::testing::TestWithParam<TCoverCase> {
protected:
    testsupport::TempDir work;
};

// Each kind of book, with pages stored out of their natural order.
TEST_P(ThumbnailCommand, WritesTheCoverFittedToTheSize) {
    const TCoverCase& c = GetParam();
    for (const TPage& page : c.pages) {
        if (page.path == "mimetype") testsupport::WriteFile(work / "pages/mimetype", "application/epub+zip");
        else testsupport::WriteBytes(work / ("pages/" + page.path), SolidJpeg(page.colour));
    }
    // Stored in the order listed (not the natural one), so that the choice is the command's.
    std::string names;
    for (const TPage& page : c.pages) names += " '" + page.path + "'";
    ASSERT_EQ(testsupport::Run(std::string(c.pack) + " ../" + c.archive + names, work / "pages"), 0);

    const std::string out = work / "cover.png";
    const Result result = Thumbnail("-s 128 " + work / c.archive + " " + out);
    ASSERT_EQ(result.status, 0) << result.out;
    const QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(std::max(image.width(), image.height()), 128);
    EXPECT_EQ(image.width(), 96);  // 300 x 400 kept in shape
    EXPECT_TRUE(Near(image.pixel(image.width() / 2, image.height() / 2), c.cover)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Books, ThumbnailCommand,
    ::testing::Values(
        TCoverCase{"cbz: the first in natural order, folder by folder", "book.cbz", "zip -q",
                   {{"ch10/01.jpg", kGreen}, {"ch2/02.jpg", kBlue}, {"ch2/01.jpg", kRed}}, kRed},
        TCoverCase{"solid cb7: the picture named cover comes first", "book.cb7", "7z a -bd -ms=on -t7z",
                   {{"001.jpg", kRed}, {"extras/Cover.JPG", kGreen}, {"002.jpg", kBlue}}, kGreen},
        TCoverCase{"cbt: numbers compared as numbers", "book.cbt", "tar -cf",
                   {{"10.jpg", kRed}, {"2.jpg", kBlue}}, kBlue},
        TCoverCase{"epub", "book.epub", "zip -q -X",
                   {{"mimetype", {}}, {"OEBPS/images/p2.jpg", kRed}, {"OEBPS/images/cover.jpeg", kBlue}}, kBlue}),
    [](const ::testing::TestParamInfo<TCoverCase>& info) {
        std::string name = info.param.archive;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Nothing to show: exit 1, and no file a file manager could take for a thumbnail.
TEST(ThumbnailCommandFailures, AnArchiveWithoutAPictureOrWithALockedOneLeavesNoFile) {
    testsupport::TempDir work;
    testsupport::WriteFile(work / "src/notes.txt", "no pictures here\n");
    testsupport::WriteBytes(work / "src/page.jpg", SolidJpeg(kRed));
    ASSERT_EQ(testsupport::Run("zip -q ../text.zip notes.txt && zip -q -P SECRET ../locked.cbz page.jpg && "
                               "7z a -bd -pSECRET -mhe=on ../hidden.cb7 page.jpg >/dev/null",
                               work / "src"),
              0);
    for (const char* archive : {"text.zip", "locked.cbz", "hidden.cb7", "missing.cbz"}) {
        const std::string out = work / (std::string(archive) + ".png");
        const Result result = Thumbnail(work / archive + " " + out);
        EXPECT_EQ(result.status, 1) << archive << ": " << result.out;
        EXPECT_NE(result.out.find(archive), std::string::npos) << result.out;  // says which, and why
        EXPECT_FALSE(testsupport::Exists(out)) << archive;
    }
    EXPECT_EQ(testsupport::RunCapture("env -i " QUORVIX_TOOL " thumbnail -s 0 a.cbz b.png").status, 2);
}

}  // namespace
