// Pictures inside archives through the loading front end: the archive is known by its path (a
// stored zip begins with JPEG bytes), every archive kind of the archive paths, a load never split
// between threads, no prompt when asynchronous or off the GUI thread, and begin and end of the
// work paired whatever a reader raises.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "archive/archive_catalog.h"
#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "codecs/builtin_codecs.h"
#include "codecs/jpeg_reader.h"
#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "image/file_types.h"
#include "image/format_detection.h"
#include "image/ovanta_io.h"
#include "platform/special_folders.h"
#include "jpeg_test_files.h"
#include "png_test_files.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

// Records what the front end tells an attached view; with async set it runs loads on a loader
// thread registered with the front end, as the image view does.
class TRecordingView : public IOVIOViewLink {
public:
    explicit TRecordingView(TOvantaIO* owner = nullptr) : io(owner) {}
    ~TRecordingView() override {
        for (std::thread& thread : loaders) thread.join();
    }
    TOVBitmap bitmap;
    bool async = false;
    int loaderThreadRequests = 0;
    std::vector<std::string> events;
    TOvantaIO* io;
    std::vector<std::thread> loaders;
    TOVBitmap* IOBitmap() override { return &bitmap; }
    bool IOAsyncLoading() override { return async; }
    bool IORunInLoaderThread(std::function<void()> job, bool) override {
        if (!io) return false;
        ++loaderThreadRequests;
        std::promise<void> registered;
        loaders.emplace_back([this, job, ready = registered.get_future()]() mutable {
            ready.wait();
            job();
            io->UnregisterLoaderThread(std::this_thread::get_id());
        });
        io->RegisterLoaderThread(loaders.back().get_id());
        registered.set_value();
        return true;
    }
    void IOWork(TOVIOWorkType kind, bool queued) override {
        events.push_back(std::string(queued ? "queued " : "") + "work " + std::to_string(kind));
    }
    void IOProgress(int) override {}
    void IOFinishWork() override { events.push_back("queued finish"); }
    void IOUpdate(bool) override {}
};

TBytes Jpeg(int width, int height) {
    TJpegRecipe recipe;
    recipe.Width = width, recipe.Height = height;
    return MakeJpeg(recipe);
}

TBytes Png(int width, int height) {
    TBytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width * 3; ++x) rows.push_back(uint8_t(x + y));
    }
    return TPngWriter(width, height, 8, 2).ImageData(rows).Finish();
}

TBytes LosslessJpeg() {
    TBytes jpeg = Jpeg(16, 16);
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 1] = 0xC3;  // a lossless frame: the reader raises
            break;
        }
    return jpeg;
}

class ArchiveEntryLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        ASSERT_TRUE(ArchiveLibraryLoaded()) << "p7zip-full is not installed";
        testsupport::ForgetArchives();
        SetPasswordInputQuery([this](const std::string&, const std::string&, std::string& text) {
            ++prompts;
            text = "SECRET";
            return true;
        });
        testsupport::WriteBytes(dir / "pics/a.jpg", Jpeg(40, 30));
        testsupport::WriteBytes(dir / "pics/b.png", Png(7, 5));
        testsupport::WriteBytes(dir / "pics/sub/c.jpg", Jpeg(9, 11));
    }
    void TearDown() override { SetPasswordInputQuery(nullptr); }
    void Make(const std::string& command) { ASSERT_EQ(testsupport::Run(command, dir / "pics"), 0) << command; }

    testsupport::TempDir dir;
    TOvantaIO io;
    int prompts = 0;
};

}  // namespace

TEST_F(ArchiveEntryLoading, AStoredZipThatBeginsWithAJpegIsBrowsedAsAnArchive) {
    Make("zip -q -0 -r ../stored.zip a.jpg b.png sub");
    ASSERT_EQ(DetectFileFormat(dir / "stored.zip", 0), ftJPEG);  // what its first bytes look like
    struct Case {
        const char* inner;
        TFileType kind;
        int width, height;
    };
    for (const Case& c : {Case{"/a.jpg", ftJPEG, 40, 30}, Case{"/b.png", ftPNG, 7, 5}, Case{"/sub/c.jpg", ftJPEG, 9, 11}}) {
        SCOPED_TRACE(c.inner);
        ASSERT_TRUE(io.LoadFromFile(dir / "stored.zip" + c.inner)) << io.LastError();
        EXPECT_EQ(io.Params().FileType, c.kind);
        EXPECT_EQ(io.Bitmap()->Width(), c.width);
        EXPECT_EQ(io.Bitmap()->Height(), c.height);
        // A kind named by the caller does not turn the entry into a plain file.
        ASSERT_TRUE(io.LoadFromFileAs(dir / "stored.zip" + c.inner, c.kind)) << io.LastError();
        EXPECT_EQ(io.Bitmap()->Width(), c.width);
    }
    EXPECT_EQ(CountImagesInFile(dir / "stored.zip"), 4);  // three files and the folder sub, as listed
    io.Params().ImageIndex = 0;
    ASSERT_TRUE(io.LoadFromFile(dir / "stored.zip")) << io.LastError();  // the archive itself: its first item
    EXPECT_EQ(io.Bitmap()->Width(), 40);
}

TEST_F(ArchiveEntryLoading, PicturesLoadFromEveryKindTheTestsCanMake) {
    Make("cp a.jpg single.jpg && zip -q -r ../p.zip a.jpg sub && zip -q -r ../p.zipx a.jpg sub && "
         "7z a -bd ../p.7z a.jpg sub >/dev/null && tar cf ../p.tar a.jpg sub && "
         "xorriso -as mkisofs -quiet -R -o ../p.iso . 2>/dev/null && gcab -c ../p.cab a.jpg sub/c.jpg && "
         "7z a -bd -tzip ../p.epub a.jpg sub >/dev/null && "
         "gzip -c single.jpg > ../single.jpg.gzip && bzip2 -c single.jpg > ../single.jpg.bz2 && "
         "bzip2 -c single.jpg > ../single.jpg.bzip2 && tar czf ../p.tar.gz a.jpg sub && cp ../p.tar.gz ../p.tgz && "
         "tar cjf ../p.tar.bz2 a.jpg sub && tar cJf ../p.tar.xz a.jpg sub && cp ../p.zip ../p.cbz && "
         "cp ../p.7z ../p.cb7 && cp ../p.tar ../p.cbt && cp ../p.zip ../zip.cbr");
    for (const char* archive : {"p.zip", "p.zipx", "p.7z", "p.tar", "p.iso", "p.cab", "p.epub", "p.tar.gz", "p.tgz",
                                "p.tar.bz2", "p.tar.xz", "p.cbz", "p.cb7", "p.cbt", "zip.cbr"}) {
        SCOPED_TRACE(archive);
        ASSERT_TRUE(io.LoadFromFile(dir / archive + "/sub/c.jpg")) << io.LastError();
        EXPECT_EQ(io.Bitmap()->Width(), 9);
        ASSERT_TRUE(io.LoadFromFile(dir / archive + "/a.jpg")) << io.LastError();
        EXPECT_EQ(io.Bitmap()->Width(), 40);
        EXPECT_GE(CountImagesInFile(dir / archive), 2);
    }
    for (const char* single : {"single.jpg.bzip2", "single.jpg.gzip", "single.jpg.bz2"}) {
        SCOPED_TRACE(single);
        ASSERT_TRUE(io.LoadFromFile(dir / single + "/single.jpg")) << io.LastError();
        EXPECT_EQ(io.Bitmap()->Width(), 40);
        EXPECT_EQ(CountImagesInFile(dir / single), 1);
    }
}

// No item is held whole in memory beyond the entry cap: one over it is read only when its first
// bytes may begin a picture (8 MB of zeros named z.png is told by its head, not read whole), and
// then through a private temporary copy that has no name and so leaves nothing behind.
TEST_F(ArchiveEntryLoading, AnItemOverTheEntryCapIsToldByItsHeadAndReadThroughATemporaryCopy) {
    testsupport::WriteBytes(dir / "pics/big.jpg", Jpeg(400, 300));
    Make("truncate -s 8M z.png && zip -q -0 ../capped.zip big.jpg z.png a.jpg");
    SetEntryCapBytes(4096);
    const std::shared_ptr<IOVArchiveEntrySource> archives = ArchiveEntrySource();
    TOVArchiveEntry big;
    ASSERT_TRUE(archives->ReadEntry(dir / "capped.zip", "big.jpg", -1, false, big)) << big.Error;
    EXPECT_EQ(dynamic_cast<TOVMemoryStream*>(big.Data.get()), nullptr) << "held in memory";
    EXPECT_EQ(big.Data->Size(), int64_t(testsupport::ReadFile(dir / "pics/big.jpg").size()));
    TOVArchiveEntry zeros;
    EXPECT_FALSE(archives->ReadEntry(dir / "capped.zip", "z.png", -1, false, zeros));
    EXPECT_EQ(zeros.Error.Message, "Unknown file format");
    TOVArchiveEntry small;
    ASSERT_TRUE(archives->ReadEntry(dir / "capped.zip", "a.jpg", -1, false, small)) << small.Error;
    EXPECT_NE(dynamic_cast<TOVMemoryStream*>(small.Data.get()), nullptr);

    ASSERT_TRUE(io.LoadFromFile(dir / "capped.zip/big.jpg")) << io.LastError();
    EXPECT_EQ(io.Bitmap()->Width(), 400);
    EXPECT_FALSE(io.LoadFromFile(dir / "capped.zip/z.png"));
    SetEntryCapBytes(0);
    big.Data.reset();
    const std::string temporary = UserCacheFolder() + "/quorvix/temporary";
    EXPECT_EQ(testsupport::Run("test -z \"$(ls -A '" + temporary + "')\""), 0) << "left in " << temporary;
}

TEST_F(ArchiveEntryLoading, AnEntryLoadsWholeInOneThread) {
    Make("zip -q -r ../p.zip a.jpg sub");
    // Without asynchronous loading: in the calling thread, in place when the call returns.
    TRecordingView direct(&io);
    io.SetAttachedView(&direct);
    int finishes = 0;
    io.OnFinishWork = [&](TOvantaIO&) { ++finishes; };
    ASSERT_TRUE(io.LoadFromFile(dir / "p.zip/sub/c.jpg")) << io.LastError();
    EXPECT_EQ(direct.loaderThreadRequests, 0);
    EXPECT_EQ(direct.bitmap.Width(), 9);
    EXPECT_EQ(direct.events, (std::vector<std::string>{"work 0", "work 1"}));
    EXPECT_EQ(finishes, 1);
    io.SetAttachedView(nullptr);

    // Asynchronous: extraction and decode together on one loader thread, notifications queued once.
    TRecordingView view(&io);
    view.async = true;
    io.SetAttachedView(&view);
    ASSERT_TRUE(io.LoadFromFile(dir / "p.zip/a.jpg")) << io.LastError();
    io.WaitForLoaderThreads(false);
    EXPECT_EQ(view.loaderThreadRequests, 1);
    EXPECT_EQ(view.bitmap.Width(), 40);
    EXPECT_EQ(view.events, (std::vector<std::string>{"queued work 0", "queued work 1", "queued finish"}));
    io.SetAttachedView(nullptr);
}

TEST_F(ArchiveEntryLoading, NoPromptWhenAsynchronousOrOffTheGuiThread) {
    Make("7z a -bd -tzip -pSECRET ../locked.zip a.jpg >/dev/null");
    const std::string entry = dir / "locked.zip/a.jpg";

    TRecordingView view;
    view.async = true;
    io.SetAttachedView(&view);
    EXPECT_FALSE(io.LoadFromFile(entry));
    EXPECT_EQ(io.LastError(), kPasswordRequired);
    io.SetAttachedView(nullptr);

    bool loaded = true;
    std::string error;
    std::thread worker([&] {
        TOvantaIO own;
        loaded = own.LoadFromFile(entry);
        error = own.LastError();
    });
    worker.join();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, kPasswordRequired);
    EXPECT_EQ(prompts, 0);

    // On the GUI thread, loading in the foreground asks.
    ASSERT_TRUE(io.LoadFromFile(entry)) << io.LastError();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(io.Bitmap()->Width(), 40);
}

TEST_F(ArchiveEntryLoading, BeginAndEndPairWhenAReaderRaises) {
    testsupport::WriteBytes(dir / "pics/lossless.jpg", LosslessJpeg());
    Make("zip -q ../odd.zip lossless.jpg a.jpg");
    for (const std::string& name : {dir / "pics/lossless.jpg", dir / "odd.zip/lossless.jpg"}) {
        SCOPED_TRACE(name);
        TRecordingView view;
        io.SetAttachedView(&view);
        int finishes = 0;
        io.OnFinishWork = [&](TOvantaIO&) { ++finishes; };
        EXPECT_THROW((void)io.LoadFromFile(name), EOVJpegException);
        EXPECT_TRUE(io.Aborting());
        EXPECT_EQ(view.events, (std::vector<std::string>{"work 0", "work 1"}));
        EXPECT_EQ(finishes, 1);
        // The next load works normally.
        view.events.clear();
        ASSERT_TRUE(io.LoadFromFile(dir / "odd.zip/a.jpg")) << io.LastError();
        EXPECT_EQ(view.events, (std::vector<std::string>{"work 0", "work 1"}));
        io.SetAttachedView(nullptr);
    }
}

TEST_F(ArchiveEntryLoading, SeveralThreadsLoadFromOneArchiveAtOnce) {
    Make("zip -q -r ../p.zip a.jpg b.png sub");
    struct Expected {
        const char* inner;
        int width;
    };
    const Expected expected[] = {{"/a.jpg", 40}, {"/b.png", 7}, {"/sub/c.jpg", 9}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            TOvantaIO own;
            for (int round = 0; round < 10; ++round)
                for (int i = 0; i < 3; ++i) {
                    const Expected& e = expected[(i + t) % 3];
                    if (!own.LoadFromFile(dir / "p.zip" + e.inner) || own.Bitmap()->Width() != e.width) ++wrong;
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A picture whose name says another kind is known by its content inside an archive too, as on disk.
TEST_F(ArchiveEntryLoading, APictureNamedAsAnotherKindIsKnownByItsContent) {
    Make("cp b.png really_png.jpg && zip -q ../named.zip really_png.jpg && 7z a -bd ../named.7z really_png.jpg >/dev/null");
    for (const char* archive : {"named.zip", "named.7z"}) {
        SCOPED_TRACE(archive);
        ASSERT_TRUE(io.LoadFromFile(dir / archive + "/really_png.jpg")) << io.LastError();
        EXPECT_EQ(io.Params().FileType, ftPNG);
        EXPECT_EQ(io.Bitmap()->Width(), 7);
        EXPECT_EQ(io.Bitmap()->Height(), 5);
    }
}

// A source names an item by the catalogue it was listed in and its number: two items of one path
// are told apart, and an archive rewritten under its name since it was listed is read no more (the
// kind says so), where a name reads the new file.
TEST_F(ArchiveEntryLoading, ASourceReadsItsItemThroughTheCatalogueItWasListedIn) {
    testsupport::ZipBuilder zip;  // a.jpg twice
    const std::vector<uint8_t> first = Jpeg(40, 30), second = Jpeg(9, 11);
    zip.AddStored("a.jpg", std::string(first.begin(), first.end()));
    zip.AddStored("a.jpg", std::string(second.begin(), second.end()));
    zip.Save(dir / "two.zip");
    std::shared_ptr<TOVArchiveCatalog> catalog = TOVArchiveCatalog::Open(dir / "two.zip");
    ASSERT_EQ(catalog->Count(), 2);
    ASSERT_EQ(catalog->ItemPath(0), catalog->ItemPath(1));
    for (const auto& [item, width] : {std::pair{0, 40}, std::pair{1, 9}}) {
        ASSERT_TRUE(io.LoadFrom(TOVPictureSource::OfItem(catalog, item))) << io.LastError();
        EXPECT_EQ(io.Bitmap()->Width(), width);
        EXPECT_EQ(io.LastSource(), TOVPictureSource::OfItem(catalog, item));
        EXPECT_EQ(io.Params().FileName, dir / "two.zip");
    }

    testsupport::WriteBytes(dir / "pics/big.jpg", Jpeg(64, 16));
    Make("rm ../two.zip && zip -q -0 ../two.zip big.jpg b.png");
    EXPECT_FALSE(io.LoadFrom(TOVPictureSource::OfItem(catalog, 0)));
    EXPECT_EQ(io.LastErrorKind(), TOVErrorKind::ChangedOnDisk) << io.LastError();
    EXPECT_NE(io.LastError().find("has changed on disk"), std::string::npos) << io.LastError();
    ASSERT_TRUE(io.LoadFromFile(dir / "two.zip::0")) << io.LastError();  // by name: the file as it is now
    EXPECT_EQ(io.Bitmap()->Width(), 64);
}

// Every failure reaches the front end's caller with its kind, from a file as from an archive's
// item: what the window says and whether it asks for a password depend on it.
TEST_F(ArchiveEntryLoading, EachFailureKeepsItsKindThroughTheFrontEnd) {
    const std::vector<uint8_t> png = Png(30, 20);
    testsupport::WriteBytes(dir / "pics/cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
    testsupport::WriteFile(dir / "pics/noise.jpg", std::string(3000, '\x5A'));
    testsupport::WriteFile(dir / "pics/noise.bin", std::string(3000, '\x5A'));
    Make("zip -q -0 ../kinds.zip cut.png noise.jpg && zip -q -P SECRET ../locked.zip a.jpg");
    struct Case {
        std::string path;
        TOVErrorKind kind;
    } cases[] = {
        {dir / "pics/missing.jpg", TOVErrorKind::InputOutput},
        {dir / "pics/noise.bin", TOVErrorKind::Unsupported},
        {dir / "pics/noise.jpg", TOVErrorKind::Damaged},
        {dir / "pics/cut.png", TOVErrorKind::Truncated},
        {dir / "kinds.zip/cut.png", TOVErrorKind::Truncated},
        {dir / "kinds.zip/noise.jpg", TOVErrorKind::Damaged},
        {dir / "kinds.zip/gone.jpg", TOVErrorKind::Damaged},
        {dir / "locked.zip/a.jpg", TOVErrorKind::PasswordRequired},
    };
    SetPasswordInputQuery([](const std::string&, const std::string&, std::string&) { return false; });  // declined
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(io.LoadFromFile(c.path));
        EXPECT_EQ(io.LastErrorKind(), c.kind) << io.LastError();
        EXPECT_FALSE(io.LastError().empty());
    }
}
