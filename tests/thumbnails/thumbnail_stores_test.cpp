// The engine with thumbnails kept between runs: what the cache holds is not read again (a solid
// archive fully cached is not decoded at all, a partly cached one only from what is missing), a
// changed archive gets new thumbnails, thumbnails made for the stores alone deliver nothing,
// plain files share the desktop's thumbnails, and quorvix-tool thumbs and cache use the cache.
#include "thumbnails/thumbnail_stores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "../codecs/jpeg_test_files.h"
#include "archive/archive_catalog.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "thumbnails/kept_previews.h"
#include "thumbnails/thumbnail_loader.h"

namespace {

TBytes Jpeg(int width, int height) {
    TJpegRecipe recipe;
    recipe.Width = width, recipe.Height = height;
    return MakeJpeg(recipe);
}

struct TResults {
    void operator()(TOVThumbResult result) {
        std::lock_guard guard(lock);
        byId[result.Id] = std::move(result);
    }
    std::mutex lock;
    std::map<uint64_t, TOVThumbResult> byId;
};

class ThumbnailStores : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        ASSERT_TRUE(ArchiveLibraryLoaded()) << "p7zip-full is not installed";
        testsupport::ForgetArchives();
    }
    std::shared_ptr<TOVThumbnailStores> CacheStores(const std::string& folder) {
        return std::make_shared<TOVThumbnailStores>(std::make_shared<TOVThumbnailCache>(dir / folder), nullptr);
    }
    // n JPEGs p00.jpg ... 40 + i pixels wide, in pics/.
    void WritePictures(int n) {
        for (int i = 0; i < n; ++i) testsupport::WriteBytes(dir / Name(i), Jpeg(40 + i, 30));
    }
    static std::string Name(int i) { return "pics/p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg"; }
    TOVThumbRequest Req(uint64_t id, const std::string& source, int priority = 0) {
        TOVThumbRequest request;
        request.Id = id;
        request.Source = source;
        request.Priority = priority;
        request.BoxWidth = request.BoxHeight = 32;
        return request;
    }
    std::vector<TOVThumbRequest> All(const std::string& archive, int n, uint64_t firstId = 1) {
        std::vector<TOVThumbRequest> requests;
        for (int i = 0; i < n; ++i) requests.push_back(Req(firstId + uint64_t(i), dir / (archive + "/" + Name(i).substr(5)), -i));
        return requests;
    }
    // Runs the requests through a fresh engine (and fresh catalogues); answers its figures and
    // the ids it decoded itself.
    TOVThumbnailLoader::TStats RunOnce(const std::shared_ptr<TOVThumbnailStores>& stores,
                                       const std::vector<TOVThumbRequest>& requests, TResults& results,
                                       std::set<uint64_t>* decoded = nullptr) {
        TOVArchiveCatalog::ForgetAll();
        std::mutex lock;
        TOVThumbnailLoader loader([&](TOVThumbResult r) { results(std::move(r)); }, 2, stores);
        loader.SetDecodeHook([&](const std::vector<uint64_t>& ids) {
            std::lock_guard guard(lock);
            if (decoded) decoded->insert(ids.begin(), ids.end());
        });
        loader.Request(requests);
        loader.WaitIdle();
        if (stores) stores->Flush();
        return loader.Stats();
    }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(ThumbnailStores, ASolidArchiveFullyCachedIsNotDecodedAndAPartlyCachedOneOnlyWhereItMisses) {
    WritePictures(12);
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../solid.7z .", dir.Path()), 0);
    ASSERT_TRUE(TOVArchiveCatalog::Open(dir / "solid.7z")->IsSolid());
    const auto stores = CacheStores("cache");
    TResults first;
    EXPECT_EQ(RunOnce(stores, All("solid.7z", 12), first).Passes, 1u);

    TResults second;
    std::set<uint64_t> decoded;
    const uint64_t calls = PlugInExtractCalls();
    const auto stats = RunOnce(stores, All("solid.7z", 12), second, &decoded);
    EXPECT_EQ(stats.Passes, 0u);
    EXPECT_EQ(stats.FromStores, 12u);
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(PlugInExtractCalls(), calls);
    for (int i = 0; i < 12; ++i) {
        const TOVThumbResult& result = second.byId[uint64_t(i + 1)];
        ASSERT_TRUE(result.Bitmap) << result.Error;
        EXPECT_EQ(result.OriginalWidth, 40 + i);
        EXPECT_EQ(result.Bitmap->Width(), 32);
        EXPECT_EQ(result.Entry.Item, TOVArchiveCatalog::Open(dir / "solid.7z")->IndexOfPath(Name(i).substr(5)));
    }

    // Only the first half kept: the second half is decoded, in one pass.
    const auto half = CacheStores("half");
    {
        const auto catalog = TOVArchiveCatalog::Open(dir / "solid.7z");
        std::vector<std::pair<TOVThumbCacheKey, TOVThumbResult>> entries;
        for (int i = 0; i < 6; ++i) {
            const TOVThumbRequest request = All("solid.7z", 12)[size_t(i)];
            entries.emplace_back(EntryCacheKey(*catalog, catalog->IndexOfPath(Name(i).substr(5)), request), second.byId[uint64_t(i + 1)]);
        }
        half->Cache()->Store(entries);
    }
    TResults third;
    decoded.clear();
    const auto partly = RunOnce(half, All("solid.7z", 12), third, &decoded);
    EXPECT_EQ(partly.Passes, 1u);
    EXPECT_EQ(partly.FromStores, 6u);
    EXPECT_EQ(decoded, (std::set<uint64_t>{7, 8, 9, 10, 11, 12}));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(third.byId[uint64_t(i + 1)].OriginalWidth, 40 + i) << i;
}

TEST_F(ThumbnailStores, AnArchiveChangedOnDiskGetsNewThumbnails) {
    testsupport::WriteBytes(dir / "pics/a.jpg", Jpeg(40, 30));
    ASSERT_EQ(testsupport::Run("cd pics && zip -q -0 ../one.zip a.jpg", dir.Path()), 0);
    const auto stores = CacheStores("cache");
    const std::vector<TOVThumbRequest> request{Req(1, dir / "one.zip/a.jpg")};
    TResults results;
    ASSERT_EQ(RunOnce(stores, request, results).FromStores, 0u);
    ASSERT_EQ(RunOnce(stores, request, results).FromStores, 1u);

    struct TCase {
        const char* what;
        const char* command;  // run in the folder
        const char* archive;  // where the archive is afterwards
        int width;            // of the picture then in it
    };
    const TCase cases[] = {
        {"rewritten", "rm one.zip && cd pics && cp ../b.jpg a.jpg && zip -q -0 ../one.zip a.jpg", "one.zip", 50},
        {"renamed", "mv one.zip moved.zip", "moved.zip", 50},
        {"touched in place, same size", "touch -d '2001-02-03 04:05:06' moved.zip", "moved.zip", 50},
        {"written over in place, same size", "cp moved.zip copy.zip && cat copy.zip > moved.zip", "moved.zip", 50},
    };
    testsupport::WriteBytes(dir / "b.jpg", Jpeg(50, 30));
    for (const TCase& c : cases) {
        ASSERT_EQ(testsupport::Run(c.command, dir.Path()), 0) << c.what;
        const std::vector<TOVThumbRequest> now{Req(1, dir / (std::string(c.archive) + "/a.jpg"))};
        TResults changed;
        EXPECT_EQ(RunOnce(stores, now, changed).FromStores, 0u) << c.what;
        EXPECT_EQ(changed.byId[1].OriginalWidth, c.width) << c.what;
        EXPECT_EQ(RunOnce(stores, now, changed).FromStores, 1u) << c.what;  // kept under the new identity
    }
}

TEST_F(ThumbnailStores, ThumbnailsMadeForTheStoresAloneDeliverNothingAndAreFoundLater) {
    WritePictures(6);
    ASSERT_EQ(testsupport::Run("cd pics && zip -q -0 ../plain.zip *.jpg && 7z a -bd -ms=on ../solid.7z . >/dev/null", dir.Path()), 0);
    for (const char* archive : {"plain.zip", "solid.7z"}) {
        const auto stores = CacheStores(std::string("cache-") + archive);
        std::vector<TOVThumbRequest> background = All(archive, 6);
        for (auto& request : background) request.Background = true, request.Priority = INT32_MIN + 1;
        TResults none;
        RunOnce(stores, background, none);
        EXPECT_TRUE(none.byId.empty()) << archive;
        EXPECT_EQ(stores->Cache()->Usage().Entries, 6) << archive;
        TResults shown;
        EXPECT_EQ(RunOnce(stores, All(archive, 6), shown).FromStores, 6u) << archive;
    }
}

TEST_F(ThumbnailStores, PlainFilesShareTheDesktopThumbnails) {
    testsupport::WriteBytes(dir / "photo.jpg", Jpeg(300, 200));
    auto desktop = std::make_shared<TOVFreedesktopThumbnails>(dir / "thumbnails");
    const auto stores = std::make_shared<TOVThumbnailStores>(nullptr, desktop);
    TOVThumbRequest request = Req(1, dir / "photo.jpg");
    request.BoxWidth = request.BoxHeight = 100;
    request.AdjustOrientation = true;
    TResults first;
    EXPECT_EQ(RunOnce(stores, {request}, first).FromStores, 0u);
    ASSERT_TRUE(first.byId[1].Bitmap);
    EXPECT_EQ(first.byId[1].Bitmap->Width(), 100);
    // Made at the desktop's normal size, for file managers too.
    ASSERT_TRUE(testsupport::Exists(desktop->PathFor(dir / "photo.jpg", 128)));
    const auto stored = desktop->Find(dir / "photo.jpg", 128);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Bitmap->Width(), 128);

    TResults second;
    EXPECT_EQ(RunOnce(stores, {request}, second).FromStores, 1u);
    ASSERT_TRUE(second.byId[1].Bitmap);
    EXPECT_EQ(second.byId[1].Bitmap->Width(), 100);
    EXPECT_NEAR(second.byId[1].Bitmap->Height(), 67, 1);  // from the 128 x 85 one
    EXPECT_EQ(second.byId[1].OriginalWidth, 300);

    // Changed since: made again. Requests that keep the picture unturned never use them.
    ASSERT_EQ(testsupport::Run("touch -d '2001-02-03' photo.jpg", dir.Path()), 0);
    TResults third;
    EXPECT_EQ(RunOnce(stores, {request}, third).FromStores, 0u);
    request.AdjustOrientation = false;
    EXPECT_EQ(RunOnce(stores, {request}, third).FromStores, 0u);
}

// The file's time and size are taken before its decode: a file changed meanwhile (here, while it
// is decoded) must not keep its old picture under its new time, for file managers neither. A
// thumbnail whose Thumb::Size is not the file's size is not served.
TEST_F(ThumbnailStores, AFileChangedDuringItsDecodeKeepsNoThumbnailUnderItsNewTime) {
    testsupport::WriteBytes(dir / "photo.jpg", Jpeg(300, 200));
    ASSERT_EQ(testsupport::Run("touch -d '2001-02-03' photo.jpg", dir.Path()), 0);
    auto desktop = std::make_shared<TOVFreedesktopThumbnails>(dir / "thumbnails");
    const auto stores = std::make_shared<TOVThumbnailStores>(nullptr, desktop);
    TOVThumbRequest request = Req(1, dir / "photo.jpg");
    request.BoxWidth = request.BoxHeight = 100;
    request.AdjustOrientation = true;
    {
        TResults results;
        TOVThumbnailLoader loader([&](TOVThumbResult r) { results(std::move(r)); }, 2, stores);
        loader.SetDecodeHook([&](const std::vector<uint64_t>&) {
            ASSERT_EQ(testsupport::Run("touch -d '2002-03-04' photo.jpg", dir.Path()), 0);
        });
        loader.Request(std::vector<TOVThumbRequest>{request});
        loader.WaitIdle();
        stores->Flush();
        ASSERT_TRUE(results.byId[1].Bitmap) << results.byId[1].Error;
    }
    EXPECT_FALSE(desktop->Find(dir / "photo.jpg", 128)) << "the picture of before passes for the file of now";
    TResults again;
    EXPECT_EQ(RunOnce(stores, {request}, again).FromStores, 0u);
    EXPECT_TRUE(desktop->Find(dir / "photo.jpg", 128));
    // One byte more within the same second: the size tells.
    ASSERT_EQ(testsupport::Run("truncate -s +1 photo.jpg && touch -d '2002-03-04' photo.jpg", dir.Path()), 0);
    EXPECT_FALSE(desktop->Find(dir / "photo.jpg", 128));
}

TEST_F(ThumbnailStores, TheToolKeepsItsThumbnailsAndReportsAndClearsTheCache) {
    WritePictures(5);
    ASSERT_EQ(testsupport::Run("cd pics && zip -q -0 ../plain.zip *.jpg", dir.Path()), 0);
    const std::string tool = "XDG_CACHE_HOME=" + dir / "xdg" + " " + QUORVIX_TOOL;
    const std::string thumbs = tool + " thumbs " + dir / "plain.zip";
    auto run = testsupport::RunCapture(thumbs);
    EXPECT_NE(run.out.find("thumbnails: 5\nfailures: 0\nfrom cache: 0\n"), std::string::npos) << run.out;
    run = testsupport::RunCapture(thumbs);
    EXPECT_NE(run.out.find("thumbnails: 5\nfailures: 0\nfrom cache: 5\n"), std::string::npos) << run.out;
    run = testsupport::RunCapture(thumbs + " --no-cache");
    EXPECT_NE(run.out.find("from cache: 0\n"), std::string::npos) << run.out;
    run = testsupport::RunCapture(tool + " cache");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("file: " + dir / "xdg/quorvix/thumbnails-v1.db\nentries: 5\n"), std::string::npos) << run.out;
    run = testsupport::RunCapture(tool + " cache --clear");
    EXPECT_NE(run.out.find("entries: 0\n"), std::string::npos) << run.out;
    run = testsupport::RunCapture(thumbs);
    EXPECT_NE(run.out.find("from cache: 0\n"), std::string::npos) << run.out;
}

// A request that goes while the pass's decode for it runs: the pass will not come by again, so
// the thumbnail is still made for the cache, and the next visit finds everything.
TEST_F(ThumbnailStores, APassItemWhoseRequestWentDuringItsDecodeIsStillCached) {
    WritePictures(6);
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../solid.7z . >/dev/null", dir.Path()), 0);
    const auto stores = CacheStores("cache");
    TOVArchiveCatalog::ForgetAll();
    TResults results;
    std::promise<void> entered, release;
    std::atomic<bool> held{false};
    TOVThumbnailLoader loader([&](TOVThumbResult r) { results(std::move(r)); }, 2, stores);
    loader.SetDecodeHook([&](const std::vector<uint64_t>& ids) {
        if (std::find(ids.begin(), ids.end(), 3u) == ids.end() || held.exchange(true)) return;
        entered.set_value();
        release.get_future().wait();
    });
    loader.Request(All("solid.7z", 6));
    entered.get_future().wait();
    loader.Cancel({3});
    release.set_value();
    loader.WaitIdle();
    stores->Flush();
    EXPECT_EQ(results.byId.count(3), 0u);
    EXPECT_EQ(stores->Cache()->Usage().Entries, 6);
    TResults again;
    EXPECT_EQ(RunOnce(stores, All("solid.7z", 6), again).Passes, 0u);
    EXPECT_EQ(again.byId[3].OriginalWidth, 42);
}

// The preview's pictures of archive items and files: one kept per item whatever the window's
// size, fitted into the area it was shown in, found with the size of the picture it shows; never
// for an encrypted item; a file's no longer once the file changed.
TEST_F(ThumbnailStores, KeptPreviewsAreFoundPerItemAndNeverForAnEncryptedOne) {
    WritePictures(2);
    ASSERT_EQ(testsupport::Run("cd pics && zip -q ../plain.zip *.jpg && zip -q -P secret ../locked.zip *.jpg", dir.Path()), 0);
    const auto stores = CacheStores("cache");
    TOVThumbnailStores::SetShared(stores);
    struct TUnshare {
        ~TUnshare() { TOVThumbnailStores::SetShared(nullptr); }
    } unshare;
    ASSERT_TRUE(TOVKeptPreviews::Available());
    auto picture = std::make_shared<TOVBitmap>();
    picture->SetLocation(ovMemory);
    ASSERT_TRUE(picture->Allocate(400, 300, ov24RGB));
    for (int y = 0; y < 300; ++y) std::fill_n(picture->ScanLine(y), 400 * 3, uint8_t(200));
    const auto plain = TOVArchiveCatalog::Open(dir / "plain.zip");
    const auto locked = TOVArchiveCatalog::Open(dir / "locked.zip");
    const TOVPreviewSubject first{{plain, plain->IndexOfPath("p00.jpg")}, {}}, second{{plain, plain->IndexOfPath("p01.jpg")}, {}};
    const TOVPreviewSubject secret{{locked, locked->IndexOfPath("p00.jpg")}, {}};
    TOVKeptPreviews kept;
    kept.Keep(first, true, 100, 500, picture, 4000, 3000);
    kept.Keep(secret, true, 100, 500, picture, 4000, 3000);
    kept.Flush();
    stores->Flush();
    struct TFound {
        std::shared_ptr<const TOVBitmap> picture;
        int width = 0, height = 0;
    };
    auto find = [&](const TOVPreviewSubject& item, bool oriented) {
        std::promise<TFound> answer;
        kept.Find(item, oriented, [&](std::shared_ptr<const TOVBitmap> found, int width, int height) {
            answer.set_value({std::move(found), width, height});
        });
        return answer.get_future().get();
    };
    const TFound hit = find(first, true);
    ASSERT_TRUE(hit.picture);
    EXPECT_EQ(hit.picture->Width(), 100);  // fitted into the area it was shown in
    EXPECT_EQ(hit.picture->Height(), 75);
    EXPECT_EQ(hit.width, 4000);
    EXPECT_EQ(hit.height, 3000);
    EXPECT_FALSE(find(second, true).picture);   // another item
    EXPECT_FALSE(find(first, false).picture);   // not turned by its orientation: another picture
    EXPECT_FALSE(find(secret, true).picture);   // an encrypted item's picture stays in its archive
    EXPECT_EQ(stores->Cache()->Usage().Entries, 1);

    // A file on disk, known by its identity: changed, its kept picture no longer serves.
    const TOVPreviewSubject file{{}, dir / Name(0)};
    kept.Keep(file, true, 100, 500, picture, 400, 300);
    kept.Flush();
    stores->Flush();
    EXPECT_TRUE(find(file, true).picture);
    testsupport::WriteBytes(dir / Name(0), Jpeg(41, 30));
    EXPECT_FALSE(find(file, true).picture);
}
