/*
 * Drives the loading front end TOvantaIO the way callers do and checks what it leaves behind. A
 * BMP whose bytes encode their position must load the same from a file, a memory stream and zip
 * archives. The tests pin down the parameters a load sets (file name, type, image index, DPI) and
 * the order of notifications to an attached view and to the callbacks. They also check that those
 * notifications are queued when a registered loader thread loads, and the abort and error text for
 * unknown or unreadable content. The fixture prepares archive loading once per suite and gives
 * each test a fresh temporary folder and front end; archives are built by running zip in that
 * folder.
 */
#include "image/ovanta_io.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "bmp_fixture.h"
#include "codecs/builtin_codecs.h"
#include "core/global_settings.h"
#include "image/file_types.h"
#include "platform/exceptions.h"
#include "support/archive_loading.h"
#include "support/test_support.h"

using namespace bmpfixture;

namespace {

// A w x h 24-bit BMP whose pixels say where they are, at the given resolution.
Bytes PatternBmp(int w, int h, int32_t pelsPerMeterX = 3780, int32_t pelsPerMeterY = 3780) {
    // The default of 3780 pixels per metre is 96 DPI (3780 x 0.0254 = 96.0).
    Info info;
    info.width = w;
    info.height = h;
    info.xPelsPerMeter = pelsPerMeterX;
    info.yPelsPerMeter = pelsPerMeterY;
    Bytes pixels;
    // BMP rows are padded to a multiple of 4 bytes: 7 pixels take 21 bytes and are stored as (21 +
    // 3) / 4 * 4 = 24. The padding gets the pattern too, wrapped modulo 256 by the cast.
    const int rowLen = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rowLen; ++x) pixels.push_back(uint8_t(x * 3 + y * 7));
    return File(InfoHeader(info), {}, pixels);
}

// Compares Width * 3 bytes per scan line, which suits the 24-bit pictures here and skips any row
// padding; formats are compared first so the byte count means the same in both.
bool SameImage(const TOVBitmap& a, const TOVBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
}

// Records what the front end tells an attached view.
class TRecordingView : public IOVIOViewLink {
public:
    TOVBitmap bitmap;
    std::vector<std::string> events;
    // Handing out the view's own bitmap is what makes io.Bitmap() equal &view.bitmap once the view
    // is attached.
    TOVBitmap* IOBitmap() override { return &bitmap; }
    // Each call becomes one string, with "queued " in front when the front end says it posts the
    // call instead of making it; the tests compare these strings in order.
    void IOWork(TOVIOWorkType kind, bool queued) override {
        events.push_back(std::string(queued ? "queued " : "") + "work " + std::to_string(kind));
    }
    // Progress and finish carry no flag and are always recorded as queued; in the direct case the
    // tests see them through the OnProgress and OnFinishWork callbacks instead.
    void IOProgress(int percent) override { events.push_back("queued progress " + std::to_string(percent)); }
    void IOFinishWork() override { events.push_back("queued finish"); }
    void IOUpdate(bool queued) override { events.push_back(std::string(queued ? "queued " : "") + "update"); }
};

class OvantaIO : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    testsupport::TempDir dir;
    TOvantaIO io;
};

TEST_F(OvantaIO, FileStreamAndArchiveEntryGiveTheSameImage) {
    ASSERT_TRUE(ArchiveLibraryLoaded()) << "p7zip-full is not installed";
    const Bytes bmp = PatternBmp(7, 5);
    testsupport::WriteBytes(dir / "pic.bmp", bmp);
    std::filesystem::create_directories(dir / "sub");
    testsupport::WriteBytes(dir / "sub/pic.bmp", bmp);
    // -r stores pic.bmp and sub/pic.bmp, so the archive has an item at its root and one in a
    // folder, both with the plain file's bytes.
    ASSERT_EQ(testsupport::Run("zip -q -r photos.zip pic.bmp sub", dir.Path()), 0);

    ASSERT_TRUE(io.LoadFromFile(dir / "pic.bmp"));
    TOVBitmap fromFile;
    fromFile.Assign(*io.Bitmap());
    EXPECT_EQ(io.Params().FileName, dir / "pic.bmp");
    EXPECT_EQ(io.Params().FileType, ftBMP);

    TOVMemoryStream stream(bmp);
    ASSERT_TRUE(io.LoadFromStream(stream));
    EXPECT_TRUE(SameImage(*io.Bitmap(), fromFile));
    EXPECT_TRUE(io.Params().FileName.empty());

    for (const std::string inner : {"/pic.bmp", "/sub/pic.bmp"}) {
        io.Bitmap()->FreeImage(true);
        // An archive's items are named as if the archive were a folder: its path, then the item's
        // path inside it.
        ASSERT_TRUE(io.LoadFromFile(dir / "photos.zip" + inner)) << inner << ": " << io.LastError();
        EXPECT_TRUE(SameImage(*io.Bitmap(), fromFile)) << inner;
        EXPECT_EQ(io.Params().FileName, dir / "photos.zip" + inner);
        EXPECT_EQ(io.Params().FileType, ftBMP);
    }
    // The archive itself, by item number.
    testsupport::TempDir other;
    // -j stores pic.bmp at the root without its folder; building in another folder leaves that the
    // archive's only item.
    ASSERT_EQ(testsupport::Run("zip -q one.zip " + dir / "pic.bmp" + " -j", other.Path()), 0);
    // ImageIndex 0 picks the archive's first item, both here and in the stream load below, where
    // the archive is known by its content.
    io.Params().ImageIndex = 0;
    ASSERT_TRUE(io.LoadFromFileZIP(other / "one.zip"));
    EXPECT_TRUE(SameImage(*io.Bitmap(), fromFile));
    TOVFileStream archiveStream(other / "one.zip", TFileOpenMode::fmOpenRead);
    io.Bitmap()->FreeImage(true);
    ASSERT_TRUE(io.LoadFromStream(archiveStream));
    EXPECT_TRUE(SameImage(*io.Bitmap(), fromFile));
}

TEST_F(OvantaIO, AnArchiveInsideAnArchiveShowsItsCoverButNotOneKnownByContentOnly) {
    ASSERT_TRUE(ArchiveLibraryLoaded());
    testsupport::WriteBytes(dir / "pic.bmp", PatternBmp(2, 2));
    ASSERT_EQ(testsupport::Run("zip -q inner.zip pic.bmp && cp inner.zip disguised.bin && "
                               "zip -q outer.zip inner.zip disguised.bin",
                               dir.Path()),
              0);
    ASSERT_TRUE(io.LoadFromFile(dir / "outer.zip/inner.zip")) << io.LastError();
    EXPECT_EQ(io.Bitmap()->Width(), 2) << "its first picture";
    // An item named as no archive is not looked into.
    EXPECT_FALSE(io.LoadFromFile(dir / "outer.zip/disguised.bin"));
    EXPECT_FALSE(io.LoadFromFile(dir / "outer.zip/missing.bmp"));
    EXPECT_NE(io.LastError().find("missing.bmp"), std::string::npos) << io.LastError();
}

TEST_F(OvantaIO, NotificationsComeInTheirOrder) {
    TRecordingView view;
    io.SetAttachedView(&view);
    EXPECT_EQ(io.Bitmap(), &view.bitmap);
    std::vector<int> percents;
    io.OnProgress = [&](TOvantaIO& sender, int p) {
        EXPECT_EQ(&sender, &io);
        percents.push_back(p);
        view.events.push_back("progress " + std::to_string(p));
    };
    io.OnFinishWork = [&](TOvantaIO&) { view.events.push_back("finish"); };
    TOVMemoryStream stream(PatternBmp(3, 200));
    ASSERT_TRUE(io.LoadFromStream(stream, ftBMP));
    EXPECT_EQ(view.bitmap.Height(), 200);
    ASSERT_GE(view.events.size(), 5u);
    EXPECT_EQ(view.events.front(), "work 0");  // before load
    const std::vector<std::string> tail(view.events.end() - 4, view.events.end());
    // The load ends with an unqueued update and work kind 1; the handlers above push into the same
    // list, so this also fixes their place after the view's own events.
    EXPECT_EQ(tail, (std::vector<std::string>{"update", "work 1", "progress 100", "finish"}));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    io.SetAttachedView(nullptr);
    EXPECT_NE(io.Bitmap(), &view.bitmap);
}

TEST_F(OvantaIO, LoadsInALoaderThreadQueueTheirNotifications) {
    TRecordingView view;
    io.SetAttachedView(&view);
    int directFinishes = 0;
    io.OnFinishWork = [&](TOvantaIO&) { ++directFinishes; };
    TOVMemoryStream stream(PatternBmp(3, 3));
    bool loaded = false;
    std::thread loader([&] {
        // While its id is registered, the front end queues the view's notifications and does not
        // call OnFinishWork directly, as directFinishes = 0 checks.
        io.RegisterLoaderThread(std::this_thread::get_id());
        loaded = io.LoadFromStream(stream, ftBMP);
        io.UnregisterLoaderThread(std::this_thread::get_id());
    });
    loader.join();
    io.WaitForLoaderThreads(false);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(directFinishes, 0);
    EXPECT_EQ(view.events.front(), "queued work 0");
    EXPECT_EQ(view.events.back(), "queued finish");
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "queued progress 100"), view.events.end());
    io.FireFinishWork();  // what the view does when the queued message arrives
    EXPECT_EQ(directFinishes, 1);
}

TEST_F(OvantaIO, UnknownContentAbortsAndFinishesOnce) {
    testsupport::WriteFile(dir / "notes.txt", "just some words, nothing more");
    int finishes = 0;
    io.OnFinishWork = [&](TOvantaIO&) { ++finishes; };
    EXPECT_FALSE(io.LoadFromFile(dir / "notes.txt"));
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(io.LoadFromFile(dir / "missing.bmp"));
    TOVMemoryStream stream(Bytes(40, 3));
    EXPECT_FALSE(io.LoadFromStream(stream));
    // Each failed load fires the finish callback once: the unknown text, the missing file
    // (reported by returning false, not by throwing) and the 40 bytes of 3s.
    EXPECT_EQ(finishes, 3);
}

TEST_F(OvantaIO, KindsWithoutAReaderAbort) {
    // A PCX file is recognised, but no reader for it is part of this system.
    Bytes pcx(200, 0);
    pcx[0] = 0x0A, pcx[1] = 0x05, pcx[2] = 0x01, pcx[3] = 0x08;  // version 5, RLE, 8 bits
    testsupport::WriteBytes(dir / "a.pcx", pcx);
    EXPECT_FALSE(io.LoadFromFile(dir / "a.pcx"));
    EXPECT_EQ(io.LastError(), "No reader for PaintBrush");
    // A TIFF has its reader: a directory without strips fails with libtiff's reason.
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                        1, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testsupport::WriteBytes(dir / "a.tif", tiff);
    EXPECT_FALSE(io.LoadFromFile(dir / "a.tif"));
    EXPECT_EQ(io.LastError(), "TIFF: TIFF directory is missing required \"StripOffsets\" field");
}

// A trailing "::" and digits names a picture (or an archive's item); a "::" anywhere else is part
// of a name, of a folder, a file or an archive alike.
TEST_F(OvantaIO, PageSuffixSelectsTheImageIndexAndOtherColonsAreNames) {
    testsupport::WriteBytes(dir / "pic.bmp", PatternBmp(2, 2));
    ASSERT_TRUE(io.LoadFromFile(dir / "pic.bmp::2"));
    // The digits after the last :: become ImageIndex and are cut from FileName; the single-picture
    // BMP still loads.
    EXPECT_EQ(io.Params().ImageIndex, 2);
    EXPECT_EQ(io.Params().FileName, dir / "pic.bmp");
    EXPECT_ANY_THROW((void)io.LoadFromFileAs(dir / "pic.bmp::x", ftBMP));  // no such file, as any missing file

    std::filesystem::create_directories(dir / "a::b");
    testsupport::WriteBytes(dir / "a::b/p::1.bmp", PatternBmp(3, 2));
    ASSERT_EQ(testsupport::Run("zip -q -j 'a::b/in::side.zip' 'a::b/p::1.bmp'", dir.Path()), 0);
    // A file in a folder named with ::, an item of an archive named with ::, and that archive with
    // ::0 picking its first item; each must give the 3-pixel-wide picture.
    for (const std::string& name : {dir / "a::b/p::1.bmp", dir / "a::b/in::side.zip/p::1.bmp", dir / "a::b/in::side.zip::0"}) {
        io.Bitmap()->FreeImage(true);
        io.Params().ImageIndex = 0;
        EXPECT_TRUE(io.LoadFromFile(name)) << name << ": " << io.LastError();
        EXPECT_EQ(io.Bitmap()->Width(), 3) << name;
    }
}

TEST_F(OvantaIO, StreamHeadersLetImagesFollowEachOther) {
    const Bytes first = PatternBmp(2, 3), second = PatternBmp(5, 1);
    Bytes joined;
    for (const Bytes* image : {&first, &second}) {
        const Bytes tag = {'B', 'M', 'P', 0, 0, 0, 0, 0};  // format tag, zero padded to 8 bytes
        Append(joined, tag);
        Put32(joined, uint32_t(image->size()));  // length of the image data that follows
        Append(joined, *image);
    }
    TOVMemoryStream stream(joined);
    io.StreamHeaders = true;
    ASSERT_TRUE(io.LoadFromStream(stream, ftBMP));
    EXPECT_EQ(io.Bitmap()->Height(), 3);
    // Each image follows a 12-byte header (8-byte tag, 4-byte length); the first load must stop
    // exactly at the second header, where the next load reads on.
    EXPECT_EQ(stream.Position(), int64_t(12 + first.size()));
    ASSERT_TRUE(io.LoadFromStream(stream, ftBMP));
    EXPECT_EQ(io.Bitmap()->Width(), 5);
    EXPECT_EQ(stream.Position(), int64_t(joined.size()));
}

TEST_F(OvantaIO, ResolutionDefaultsAndAutomaticAdjustment) {
    // Zero pixels per metre on both axes means no resolution, which must become 300 DPI.
    TOVMemoryStream noDpi(PatternBmp(4, 4, 0, 0));
    ASSERT_TRUE(io.LoadFromStream(noDpi));
    EXPECT_EQ(io.Params().DpiX, 300);
    EXPECT_EQ(io.Params().DpiY, 300);

    // 100 x 50 pixels at 200 x 100 DPI
    for (bool filtered : {false, true}) {
        // 7874 pixels per metre is 200 DPI and 3937 is 100 DPI (x 0.0254). Adjustment stretches
        // the coarser axis to the finer: 50 rows at 100 DPI become 100 rows at 200 DPI, and both
        // FilteredAdjustDPI values must agree.
        TOVMemoryStream uneven(PatternBmp(100, 50, 7874, 3937));
        io.AutoAdjustDPI = true;
        io.FilteredAdjustDPI = filtered;
        ASSERT_TRUE(io.LoadFromStream(uneven));
        EXPECT_EQ(io.Bitmap()->Width(), 100) << filtered;
        EXPECT_EQ(io.Bitmap()->Height(), 100) << filtered;
        EXPECT_EQ(io.Params().Height(), 100);
        EXPECT_EQ(io.Params().DpiX, 200);
        EXPECT_EQ(io.Params().DpiY, 200);
    }
}

TEST_F(OvantaIO, LoadByExtensionFallsBackToContent) {
    testsupport::WriteBytes(dir / "really-a-bmp.png", PatternBmp(3, 2));
    // Without the fallback the .png name decides and the BMP bytes fail; with it the content
    // decides.
    EXPECT_FALSE(io.LoadFromFileByExt(dir / "really-a-bmp.png", false));
    ASSERT_TRUE(io.LoadFromFileByExt(dir / "really-a-bmp.png", true));
    EXPECT_EQ(io.Params().FileType, ftBMP);
    testsupport::WriteFile(dir / "plain.abc", "nothing");
    EXPECT_FALSE(io.LoadFromFileByExt(dir / "plain.abc", true));
    EXPECT_TRUE(io.Aborting());
}

TEST_F(OvantaIO, OpeningAMissingFileAsAKindRaises) {
    // Naming the kind changes how a missing file is reported: an EOVException, where LoadFromFile
    // returns false; the load is still marked aborting.
    EXPECT_THROW((void)io.LoadFromFileBMP(dir / "missing.bmp"), EOVException);
    EXPECT_TRUE(io.Aborting());
}

TEST(IOParams, DesiredSizeSetsTheReducedDecodingHints) {
    struct Case { int w, h; bool allow; bool generic, jpeg, other, raw; };
    // 120 x 100 sets every flag; one column more (121) drops the generic and JPEG ones; 110 rows
    // drop OTHER's; allow = false leaves only the raw one; 251 columns and 0 x 0 set none.
    const Case cases[] = {
        {0, 0, true, false, false, false, false},   {120, 100, true, true, true, true, true},
        {121, 100, true, false, false, true, true}, {120, 110, true, true, true, false, true},
        {120, 100, false, false, false, false, true}, {251, 100, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        TIOParams p;
        const bool answer = p.SetDesiredSize(c.w, c.h, c.allow);
        EXPECT_EQ(p.GetThumbnail, c.generic) << c.w << "x" << c.h;
        EXPECT_EQ(p.JPEG_GetThumbnail, c.jpeg) << c.w << "x" << c.h;
        EXPECT_EQ(p.OTHER_GetThumbnail, c.other) << c.w << "x" << c.h;
        EXPECT_EQ(p.RAW_GetThumbnail, c.raw) << c.w << "x" << c.h;
        EXPECT_EQ(answer, c.raw);
        EXPECT_EQ(p.DesiredSizeSet, c.w > 0);
        EXPECT_EQ(p.JPEG_Scale, c.w > 0 ? ioJPEG_AUTOCALC : ioJPEG_FULLSIZE);
    }
    TIOParams p;
    // At 1000 rows, 1400 columns still ask for half-size raw decoding and 1401 no longer do.
    p.SetDesiredSize(1400, 1000, true);
    EXPECT_TRUE(p.RAW_HalfSize);
    EXPECT_EQ(p.RAW_EmbeddedJpegLoading, ovrlScaled);
    p.SetDesiredSize(1401, 1000, true);
    EXPECT_FALSE(p.RAW_HalfSize);
    p.SetWidth(640);
    EXPECT_EQ(p.DesiredWidth, 640);
}

}  // namespace
