/*
 * Checks the filter text that BuildDialogFilter builds for open and save dialogs: pairs of a
 * description and its semicolon-separated patterns, all joined with '|'. The arguments used here
 * are whether the dialog saves, the scope of kinds, an extra filter and a preferred kind. The
 * suite registers a table in which eight kinds have a reader, and the expected strings show which
 * kinds get into a list, in what order, and how a preferred kind or an extra filter moves the
 * entries.
 */
#include "image/dialog_filter.h"

#include <gtest/gtest.h>

#include "image/builtin_file_formats.h"
#include "image/file_types.h"

namespace {

// These tests never load an image, so each registered kind only needs some reader to exist.
void NoRead(TOVStream&, TOVBitmap&, TIOParams&, bool, TProgressRec&) {}

// The kinds that have readers here; the others stand in the table without one.
class DialogFilter : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so every test sees the same eight registered kinds.
    static void SetUpTestSuite() {
        RegisterFileFormatTable({{ftJPEG, NoRead}, {ftPNG, NoRead}, {ftBMP, NoRead}, {ftTIFF, NoRead}, {ftGIF, NoRead},
                                 {ftWEBP, NoRead}, {ftHEIF, NoRead}, {ftAVIF, NoRead}});
    }
};

// The combined entry's description shows the first pattern of each of the first five kinds and
// then '...', while its pattern part runs through every loadable kind's extensions.
const char* const kAllImagesHead =
    "All Image Files (*.jpeg;*.png;*.bmp;*.tif;*.gif...)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif;*.png;*.bmp;*.dib;*.rle;"
    "*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.gif;*.heic;";

TEST_F(DialogFilter, LoadingListsTheCombinedEntryFirstThenEveryKind) {
    const std::string f = BuildDialogFilter(false, ovsfImagesOnly);
    // rfind with a start position of 0 can only match at the very start, so this checks that f
    // begins with the head.
    EXPECT_EQ(f.rfind(kAllImagesHead, 0), 0u) << f;
    const std::string entries =
        "|All Files (*.*)|*.*|JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif"
        "|Portable Network Graphics (*.png)|*.png|Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle"
        "|TIFF Image (*.tif;*.tiff;*.fax)|*.tif;*.tiff;*.fax;*.g3f;*.g3n|GIF Image (*.gif)|*.gif|HEIF Image";
    EXPECT_NE(f.find(entries), std::string::npos) << f;
    // Kinds without a reader here are not offered: nothing in the list that cannot be shown.
    for (const char* none : {"DICOM", "*.dcm", "Camera Raw", "PaintBrush", "Targa"}) EXPECT_EQ(f.find(none), std::string::npos) << none;
    // Engines that are not present take their kinds out; write-only kinds are not offered for loading.
    EXPECT_EQ(f.find("Adobe PDF"), std::string::npos);
    // WebP was registered before HEIF yet comes after it here, so the entry order does not follow
    // the registration order.
    EXPECT_NE(f.find("|HEIF Image (*.heic;*.heif;*.hif)|*.heic;*.heif;*.hif|WebP (*.webp)|*.webp"
                     "|AVIF Image (*.avif)|*.avif"),
              std::string::npos)
        << f;
    EXPECT_EQ(f.find("PostScript"), std::string::npos);
    EXPECT_EQ(f.find("Raw Bitmap"), std::string::npos);  // no extensions
    EXPECT_EQ(f.find("AVI Video"), std::string::npos);
}

TEST_F(DialogFilter, VideosAreNotOfferedWhereNoneIsDecoded) {
    const std::string f = BuildDialogFilter(false, ovsfImagesAndVideos);
    for (const char* video : {"Video", "*.avi;", "*.avi)", "*.mp4", "*.wmv"}) EXPECT_EQ(f.find(video), std::string::npos) << video;
    // With no video kind readable, the videos-only scope leaves nothing but All Files.
    EXPECT_EQ(BuildDialogFilter(false, ovsfVideosOnly), "All Files (*.*)|*.*");
}

TEST_F(DialogFilter, PreferredTypeLeadsAndLeavesOutTheOtherEntries) {
    const std::string f = BuildDialogFilter(false, ovsfImagesOnly, "", ftBMP);
    // The preferred kind's entry comes first, then the combined entry; All Files closes the list,
    // and the other per-kind entries are left out.
    EXPECT_EQ(f.rfind(std::string("Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle|") + kAllImagesHead, 0), 0u) << f;
    const std::string end = "|All Files (*.*)|*.*";
    EXPECT_EQ(f.substr(f.size() - end.size()), end);
    EXPECT_EQ(f.find("|JPEG Image"), std::string::npos);
}

TEST_F(DialogFilter, ExtraFilterJoinsEntriesAndPatterns) {
    const std::string f = BuildDialogFilter(false, ovsfAllOnly, "Comics|*.cbz;*.cbr", ftGIF);
    // The all-files scope has no combined entry: only the preferred kind, the extra filter and All
    // Files, in that order.
    EXPECT_EQ(f, "GIF Image (*.gif)|*.gif|Comics|*.cbz;*.cbr|All Files (*.*)|*.*");
    const std::string g = BuildDialogFilter(false, ovsfImagesOnly, "Comics|*.cbz");
    // When a combined entry exists, the extra patterns are appended to its pattern part and the
    // extra entry itself goes last; 13 is the length of "|Comics|*.cbz".
    EXPECT_NE(g.find(";*.cbz|All Files (*.*)|*.*|"), std::string::npos) << g;
    EXPECT_EQ(g.substr(g.size() - 13), "|Comics|*.cbz");
}

TEST_F(DialogFilter, SavingListsWritableKindsOnly) {
    // Saving with a preferred kind gives that kind's entry alone.
    EXPECT_EQ(BuildDialogFilter(true, ovsfImagesOnly, "", ftPNG), "Portable Network Graphics (*.png)|*.png");
    const std::string f = BuildDialogFilter(true, ovsfImagesOnly);
    EXPECT_EQ(f.rfind("JPEG Image (*.jpeg;*.jpg)|", 0), 0u) << f;
    EXPECT_NE(f.find("PostScript (*.ps;*.eps)"), std::string::npos);
    EXPECT_EQ(f.find("Windows Cursor"), std::string::npos);
    EXPECT_EQ(f.find("Vector Objects File"), std::string::npos);
    EXPECT_EQ(f.find("All Image Files"), std::string::npos);
}

}  // namespace
