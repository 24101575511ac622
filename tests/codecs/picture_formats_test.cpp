// WebP, TIFF, HEIF and AVIF through the loading front end: known by their content whatever their
// name says, by their extensions and MIME types in the format table, counted, and loaded from
// inside archives.
#include <gtest/gtest.h>

#include "archive/seven_zip_library.h"
#include "core/file_format_registry.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "image/file_types.h"
#include "image/format_detection.h"
#include "image/ovanta_io.h"
#include "picture_test_files.h"
#include "support/archive_loading.h"
#include "support/test_support.h"

namespace {

// One encoded sample and what loading it must report; name is the extension used both for the
// files written and for the items in the zip.
struct TSample {
    const char* name;  // the file's own extension
    TFileType kind;
    int width, height, count;
    TBytes bytes;
};

// HEIC and AVIF samples are added only when libheif can encode them, so the count varies by
// machine; they come after both WebP samples, so index 1 is always the animated WebP.
std::vector<TSample> Samples() {
    std::vector<TSample> samples;
    samples.push_back({"webp", ftWEBP, 30, 20, 1, EncodeWebp(Gradient(30, 20), false, false)});
    std::vector<TWebpFrame> frames(3);
    // Each frame's seed is its index, so the three frames differ.
    for (TWebpFrame& f : frames) f.Picture = Gradient(16, 12, int(&f - frames.data()));
    samples.push_back({"webp", ftWEBP, 16, 12, 3, EncodeWebpAnimation(frames, 0)});
    // Two pages, 25 x 15 RGB then 9 x 9 with alpha; the load reports the first page's size and a
    // count of 2.
    samples.push_back({"tif", ftTIFF, 25, 15, 2, WriteTiff({RgbPage(Gradient(25, 15), false), RgbPage(Gradient(9, 9), true)})});
    for (THeifKind kind : {THeifKind::Heic, THeifKind::Avif}) {
        if (!CanEncodeHeif(kind)) continue;
        THeifRecipe recipe;
        recipe.Kind = kind;
        recipe.Picture = Gradient(40, 24);
        samples.push_back({kind == THeifKind::Heic ? "heic" : "avif", kind == THeifKind::Heic ? ftHEIF : ftAVIF, 40, 24, 1,
                           EncodeHeif(recipe)});
    }
    TJxlRecipe still;
    still.Frames = {Gradient(33, 21)};
    samples.push_back({"jxl", ftJXL, 33, 21, 1, EncodeJxl(still)});
    TJxlRecipe animation;
    for (int i = 0; i < 3; ++i) animation.Frames.push_back(Gradient(14, 10, i));
    samples.push_back({"jxl", ftJXL, 14, 10, 3, EncodeJxl(animation)});
    TDngRecipe dng;
    dng.Raw = Gradient(36, 24);  // LibRaw takes no side under 22
    samples.push_back({"dng", ftRAW, 36, 24, 1, WriteDng(dng)});
    return samples;
}

// Each test gets its own temporary folder and front end; archive loading is prepared once for the
// suite.
class PictureFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override { testsupport::ForgetArchives(); }
    testsupport::TempDir dir;
    TOvantaIO io;
};

}  // namespace

TEST_F(PictureFormats, EachKindIsKnownByItsContentAndLoadsWhateverItsNameSays) {
    int n = 0;
    for (const TSample& s : Samples()) {
        SCOPED_TRACE(std::string(s.name) + " " + std::to_string(n));
        TOVMemoryStream stream(s.bytes);
        // Known from the bytes alone, before any name is involved.
        EXPECT_EQ(DetectStreamFormat(stream), s.kind);
        const std::string number = std::to_string(n++);
        // The running number keeps names apart, as two samples share webp and two share jxl.
        const std::string proper = dir / ov::FormatText("p%s.%s", number.c_str(), s.name);
        // The same bytes under a .png name must still load as their own kind.
        const std::string misnamed = dir / ov::FormatText("m%s.png", number.c_str());
        testsupport::WriteBytes(proper, s.bytes);
        testsupport::WriteBytes(misnamed, s.bytes);
        for (const std::string& file : {proper, misnamed}) {
            // Both names must give the same kind, size and image count.
            ASSERT_TRUE(io.LoadFromFile(file)) << io.LastError();
            EXPECT_EQ(io.Params().FileType, s.kind);
            EXPECT_EQ(io.Bitmap()->Width(), s.width);
            EXPECT_EQ(io.Bitmap()->Height(), s.height);
            EXPECT_EQ(io.Params().ImageCount, s.count);
        }
        // Counting works from the path alone, without a load.
        EXPECT_EQ(CountImagesInFile(proper), s.count);
        EXPECT_TRUE(IsLoadableFile(proper));
    }
}

// A camera maker's TIFF with sub-directories is a raw file whatever its name; another TIFF with
// them is not.
TEST_F(PictureFormats, MakersTiffBasedRawFilesAreKnownByTheirLayout) {
    // Without the DNG version tags WriteDng gives an ordinary TIFF with sub-directories; only the
    // two camera makers' names make it raw.
    for (const auto& [make, kind] : {std::pair<std::string, TFileType>{"NIKON CORPORATION", ftRAW},
                                     {"SONY", ftRAW}, {"Quorvix Scanner", ftTIFF}}) {
        SCOPED_TRACE(make);
        TDngRecipe recipe;
        recipe.Raw = Gradient(36, 24), recipe.Make = make, recipe.DngVersion = false;
        TOVMemoryStream stream(WriteDng(recipe));
        EXPECT_EQ(DetectStreamFormat(stream), kind);
    }
}

TEST_F(PictureFormats, TheFormatTableKnowsTheirExtensionsAndMimeTypes) {
    struct Case {
        const char* extension;
        const char* mime;
        TFileType kind;
    };
    // Mixed case in extensions and MIME types, and a MIME parameter, must still be found.
    for (const Case& c : {Case{"webp", "image/webp", ftWEBP}, Case{"TIF", "image/tiff", ftTIFF}, Case{"tiff", "IMAGE/TIFF", ftTIFF},
                          Case{"heic", "image/heic", ftHEIF}, Case{"heif", "image/heif", ftHEIF}, Case{"hif", "image/heif; x=1", ftHEIF},
                          Case{"avif", "image/avif", ftAVIF}, Case{"png", "image/png", ftPNG}, Case{"jpg", "image/jpeg", ftJPEG},
                          Case{"jxl", "image/jxl", ftJXL}}) {
        SCOPED_TRACE(c.extension);
        ASSERT_NE(FormatInfoOfExt(c.extension), nullptr);
        EXPECT_EQ(FormatInfoOfExt(c.extension)->FileType, c.kind);
        ASSERT_NE(FormatInfoOfMimeType(c.mime), nullptr);
        EXPECT_EQ(FormatInfoOfMimeType(c.mime)->FileType, c.kind);
        EXPECT_EQ(FixedFileTypeOfName(std::string("a.") + c.extension, false, false), c.kind);
        EXPECT_TRUE(IsLoadableFile(std::string("photos/a.") + c.extension));
    }
    EXPECT_EQ(FormatInfoOfMimeType("image/x-none"), nullptr);
    EXPECT_EQ(FormatInfoOfMimeType(""), nullptr);
}

TEST_F(PictureFormats, PicturesLoadFromInsideAZip) {
    ASSERT_TRUE(ArchiveLibraryLoaded()) << "p7zip-full is not installed";
    const std::vector<TSample> samples = Samples();
    std::string names;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Each item's name is its sample index and extension, under in/.
        const std::string name = "in/" + std::to_string(i) + "." + samples[i].name;
        testsupport::WriteBytes(dir / name, samples[i].bytes);
        names += " " + name;
    }
    // One zip call stores them all, keeping the in/ folder.
    ASSERT_EQ(testsupport::Run("zip -q -r p.zip" + names, dir.Path()), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(io.LoadFromFile(dir / "p.zip/in/" + std::to_string(i) + "." + samples[i].name)) << io.LastError();
        EXPECT_EQ(io.Params().FileType, samples[i].kind);
        EXPECT_EQ(io.Bitmap()->Width(), samples[i].width);
    }
    // A frame of the animation inside the archive, by the page suffix.
    ASSERT_TRUE(io.LoadFromFile(dir / "p.zip/in/1.webp::2")) << io.LastError();
    // Index 1 is the animated WebP in every run, and ::2 picks its third frame.
    EXPECT_EQ(io.Params().ImageIndex, 2);
    EXPECT_EQ(io.Params().ImageCount, 3);
}
