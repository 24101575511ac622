#include "image/dialog_filter.h"

#include <gtest/gtest.h>

#include "image/builtin_file_formats.h"
#include "image/file_types.h"

namespace {

class DialogFilter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterFileFormatTable({}); }
};

const char* const kAllImagesHead =
    "All Image Files (*.jpeg;*.png;*.bmp;*.tif;*.gif...)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif;*.png;*.bmp;*.dib;*.rle;"
    "*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.gif;*.dicom;*.dcm;*.dic;*.v2;*.crw;";

TEST_F(DialogFilter, LoadingListsTheCombinedEntryFirstThenEveryKind) {
    const std::string f = BuildDialogFilter(false, ovsfImagesOnly);
    EXPECT_EQ(f.rfind(kAllImagesHead, 0), 0u) << f;
    const std::string entries =
        "|All Files (*.*)|*.*|JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif"
        "|Portable Network Graphics (*.png)|*.png|Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle"
        "|TIFF Image (*.tif;*.tiff;*.fax)|*.tif;*.tiff;*.fax;*.g3f;*.g3n|GIF Image (*.gif)|*.gif"
        "|DICOM Medical Image (*.dicom;*.dcm)|*.dicom;*.dcm;*.dic;*.v2"
        "|Camera Raw Image (*.crw;*.cr2;*.cr3;*.dng;*.nef;*.raw;*.raf)|*.crw;";
    EXPECT_NE(f.find(entries), std::string::npos) << f;
    // Engines that are not present take their kinds out; write-only kinds are not offered for loading.
    EXPECT_EQ(f.find("Adobe PDF"), std::string::npos);
    EXPECT_NE(f.find("|HEIF Image (*.heic;*.heif;*.hif)|*.heic;*.heif;*.hif|WebP (*.webp)|*.webp"
                     "|AVIF Image (*.avif)|*.avif|"),
              std::string::npos)
        << f;
    EXPECT_EQ(f.find("PostScript"), std::string::npos);
    EXPECT_EQ(f.find("Raw Bitmap"), std::string::npos);  // no extensions
    EXPECT_EQ(f.find("AVI Video"), std::string::npos);
}

TEST_F(DialogFilter, VideosComeLastWhenAsked) {
    const std::string f = BuildDialogFilter(false, ovsfImagesAndVideos);
    const std::string tail =
        "|AVI Video (*.avi)|*.avi|MPEG Video (*.mpeg;*.mpg;*.mp4;*.mkv)|*.mpeg;*.mpg;*.mp4;*.mkv"
        "|Windows Media Video (*.wmv)|*.wmv";
    ASSERT_GE(f.size(), tail.size());
    EXPECT_EQ(f.substr(f.size() - tail.size()), tail);

    EXPECT_EQ(BuildDialogFilter(false, ovsfVideosOnly),
              "All Video Files (*.avi;*.mpeg;*.mpg;*.mp4;*.mkv;*.wmv)|*.avi;*.mpeg;*.mpg;*.mp4;*.mkv;*.wmv|"
              "All Files (*.*)|*.*" + tail);
}

TEST_F(DialogFilter, PreferredTypeLeadsAndLeavesOutTheOtherEntries) {
    const std::string f = BuildDialogFilter(false, ovsfImagesOnly, "", ftBMP);
    EXPECT_EQ(f.rfind(std::string("Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle|") + kAllImagesHead, 0), 0u) << f;
    const std::string end = "|All Files (*.*)|*.*";
    EXPECT_EQ(f.substr(f.size() - end.size()), end);
    EXPECT_EQ(f.find("|JPEG Image"), std::string::npos);
}

TEST_F(DialogFilter, ExtraFilterJoinsEntriesAndPatterns) {
    const std::string f = BuildDialogFilter(false, ovsfAllOnly, "Comics|*.cbz;*.cbr", ftGIF);
    EXPECT_EQ(f, "GIF Image (*.gif)|*.gif|Comics|*.cbz;*.cbr|All Files (*.*)|*.*");
    const std::string g = BuildDialogFilter(false, ovsfImagesOnly, "Comics|*.cbz");
    EXPECT_NE(g.find(";*.cbz|All Files (*.*)|*.*|"), std::string::npos) << g;
    EXPECT_EQ(g.substr(g.size() - 13), "|Comics|*.cbz");
}

TEST_F(DialogFilter, SavingListsWritableKindsOnly) {
    EXPECT_EQ(BuildDialogFilter(true, ovsfImagesOnly, "", ftPNG), "Portable Network Graphics (*.png)|*.png");
    const std::string f = BuildDialogFilter(true, ovsfImagesOnly);
    EXPECT_EQ(f.rfind("JPEG Image (*.jpeg;*.jpg)|", 0), 0u) << f;
    EXPECT_NE(f.find("PostScript (*.ps;*.eps)"), std::string::npos);
    EXPECT_EQ(f.find("Windows Cursor"), std::string::npos);
    EXPECT_EQ(f.find("Vector Objects File"), std::string::npos);
    EXPECT_EQ(f.find("All Image Files"), std::string::npos);
}

}  // namespace
