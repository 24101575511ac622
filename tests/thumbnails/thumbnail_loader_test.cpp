// The thumbnail engine: order by priority, re-prioritising, superseding and cancelling; failed
// entries; solid archives in one pass with the pictures on the way kept; shutdown with work in
// flight; the fitted, turned and dated result; quorvix-tool thumbs and hostile entry paths.
#include "thumbnails/thumbnail_loader.h"
#include "thumbnail_loader_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "../codecs/jpeg_test_files.h"
#include "../codecs/picture_test_files.h"
#include "../codecs/png_test_files.h"
#include "archive/archive_catalog.h"
#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "codecs/builtin_codecs.h"
#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "support/zip_builder.h"


TEST_F(ThumbnailLoader, RequestsRunByPriorityAndCanBeReprioritisedSupersededAndCancelled) {
    WritePictures(8);
    TCollector collector;
    collector.gateId = 100;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); }, 1);
    loader.Request(Req(100, dir / Name(0), 1000));  // holds the only worker in its delivery
    while (loader.Stats().Delivered == 0 && collector.Order().empty()) std::this_thread::yield();
    std::vector<TOVThumbRequest> batch;
    for (int i = 1; i <= 7; ++i) batch.push_back(Req(uint64_t(i), dir / Name(i), i <= 3 ? 10 : 0));
    loader.Request(batch);
    loader.SetPriority(6, 50);
    loader.Cancel({2, 5});
    loader.Request(Req(7, dir / Name(0), 20));  // supersedes 7: another picture, higher
    collector.gate.set_value();
    loader.WaitIdle();
    EXPECT_EQ(collector.Order(), (std::vector<uint64_t>{100, 6, 7, 1, 3, 4}));
    EXPECT_EQ(collector.results[7].Bitmap->Width(), 32);  // p00 is 40 wide: the superseding one
    EXPECT_EQ(collector.results[4].OriginalWidth, 44);
    EXPECT_EQ(loader.Stats().Delivered, 6u);
}

TEST_F(ThumbnailLoader, NothingArrivesAfterACancelAndTheWorkersAreFreed) {
    WritePictures(40);
    std::atomic<bool> cancelled{false};
    std::atomic<int> late{0}, delivered{0};
    TOVThumbnailLoader loader([&](TOVThumbResult) {
        if (cancelled) ++late;
        ++delivered;
    });
    std::vector<TOVThumbRequest> batch;
    for (int i = 0; i < 40; ++i) batch.push_back(Req(uint64_t(i + 1), dir / Name(i)));
    loader.Request(batch);
    loader.CancelAll();
    cancelled = true;
    loader.WaitIdle();
    EXPECT_EQ(late.load(), 0);
    // The pool serves the next requests.
    cancelled = false;
    const int before = delivered;
    loader.Request(batch);
    loader.WaitIdle();
    EXPECT_EQ(delivered - before, 40);
}

// A request cancelled while its batch runs and asked for again is the new request's: the old
// work must neither deliver into it nor end it (it once left a stale queue entry behind, and the
// next worker to look at the queue threw). Two requests for one item both get it.
TEST_F(ThumbnailLoader, ARequestAskedAgainWhileItsOldBatchRunsIsDeliveredOnce) {
    WritePictures(3);
    // In this order: the batch reaches p00 (id 1) before p01 (ids 2 and 3).
    ASSERT_EQ(testsupport::Run("zip -q a.zip " + Name(0) + " " + Name(1) + " " + Name(2), dir.Path()), 0);
    std::promise<void> gateStarted, gateOpen, firstStarted, firstOpen;
    std::shared_future<void> gate(gateOpen.get_future()), first(firstOpen.get_future());
    std::mutex lock;
    std::map<uint64_t, int> count;
    std::map<uint64_t, int> widths;
    TOVThumbnailLoader loader(
        [&](TOVThumbResult r) {
            if (r.Id == 100) gateStarted.set_value(), gate.wait();
            if (r.Id == 1) firstStarted.set_value(), first.wait();
            std::lock_guard guard(lock);
            ++count[r.Id];
            widths[r.Id] = r.Bitmap ? r.OriginalWidth : -1;
        },
        1);
    loader.Request(Req(100, dir / Name(2), 100));  // holds the only worker
    gateStarted.get_future().wait();
    loader.Request({Req(1, dir / ("a.zip/" + Name(0)), 50), Req(2, dir / ("a.zip/" + Name(1)), 40),
                    Req(3, dir / ("a.zip/" + Name(1)), 30)});
    gateOpen.set_value();
    firstStarted.get_future().wait();  // 1, 2 and 3 run in one batch; 2 has not been delivered
    loader.Cancel({2});
    loader.Request(Req(2, dir / ("a.zip/" + Name(1)), 40));
    firstOpen.set_value();
    loader.WaitIdle();
    std::lock_guard guard(lock);
    EXPECT_EQ(count[1], 1);
    EXPECT_EQ(count[2], 1);
    EXPECT_EQ(count[3], 1);
    EXPECT_EQ(widths[2], 41);
    EXPECT_EQ(widths[3], 41);  // the same item as 2, shared
}

TEST_F(ThumbnailLoader, FailedEntriesGiveAFailureWithTheReason) {
    testsupport::WriteBytes(dir / "pics/good.jpg", Jpeg(50, 40));
    testsupport::WriteFile(dir / "pics/broken.jpg", "not a jpeg at all, just words");
    testsupport::WriteFile(dir / "pics/folder/x.txt", "x");
    // A PNG that its name calls a JPEG: known by its content, as on disk.
    TBytes rows;
    for (int y = 0; y < 32; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 64 * 3; ++x) rows.push_back(uint8_t(x * 3 + y));
    }
    testsupport::WriteBytes(dir / "pics/really_png.jpg", TPngWriter(64, 32, 8, 2).ImageData(rows).Finish());
    ASSERT_EQ(testsupport::Run("cd pics && zip -q inner.zip good.jpg && "
                               "zip -q -r ../a.zip good.jpg broken.jpg inner.zip folder really_png.jpg && "
                               "7z a -bd -tzip -pSECRET ../locked.zip good.jpg && "
                               "7z a -bd -ms=on ../s.7z good.jpg broken.jpg really_png.jpg",
                               dir.Path()),
              0);
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    struct Case {
        std::string source;
        const char* error;  // part of the reason; empty: a picture
    };
    const std::vector<Case> cases = {
        {dir / "a.zip/good.jpg", ""},
        {dir / "a.zip/broken.jpg", "Not a JPEG"},
        {dir / "a.zip/inner.zip", "No such item"},  // an archive inside: no item of it named
        {dir / "a.zip/folder", "folder"},
        {dir / "a.zip/missing.jpg", "No such item"},
        {dir / "locked.zip/good.jpg", "Password is required"},
        {dir / "s.7z/broken.jpg", "Not a JPEG"},
        {dir / "s.7z/good.jpg", ""},
        {dir / "pics/broken.jpg", "Not a JPEG"},
        {dir / "pics/nothing.jpg", "File not found"},
        {dir / "text.zip/a.jpg", "archive"},
        {dir / "a.zip/really_png.jpg", ""},
        {dir / "s.7z/really_png.jpg", ""},
    };
    testsupport::WriteFile(dir / "text.zip", "no archive");
    for (size_t i = 0; i < cases.size(); ++i) loader.Request(Req(i + 1, cases[i].source));
    loader.WaitIdle();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].source);
        const TOVThumbResult& r = collector.results[i + 1];
        if (!*cases[i].error) {
            ASSERT_TRUE(r.Bitmap) << r.Error.Message;
            EXPECT_EQ(r.Bitmap->Width(), 32);
            continue;
        }
        EXPECT_FALSE(r.Bitmap);
        EXPECT_NE(r.Error.Message.find(cases[i].error), std::string::npos) << r.Error.Message;
    }
    const TOVThumbResult& locked = collector.results[6];
    EXPECT_EQ(locked.Error.Kind, TOVErrorKind::PasswordRequired);
    ASSERT_TRUE(locked.Entry.Catalog);
    EXPECT_EQ(locked.Entry.Catalog->FileName(), dir / "locked.zip");
    // The GUI thread gives the password once; the request then succeeds.
    auto catalog = TOVArchiveCatalog::Open(dir / "locked.zip");
    catalog->SetPassword("SECRET");
    loader.Request(Req(6, dir / "locked.zip/good.jpg"));
    loader.WaitIdle();
    EXPECT_TRUE(collector.results[6].Bitmap) << collector.results[6].Error.Message;
}

TEST_F(ThumbnailLoader, ASolidArchiveIsReadInOnePassAndThePicturesOnTheWayAreKept) {
    WritePictures(12);
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../solid.7z . && zip -q -0 ../plain.zip *.jpg", dir.Path()), 0);
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    // Open the catalogue first: what is counted is the extraction.
    TOVArchiveCatalog::Open(dir / "solid.7z");
    ASSERT_TRUE(TOVArchiveCatalog::Open(dir / "solid.7z")->IsSolid());
    ASSERT_FALSE(TOVArchiveCatalog::Open(dir / "plain.zip")->IsSolid());

    const uint64_t callsBefore = PlugInExtractCalls();
    std::vector<TOVThumbRequest> all;
    for (int i = 0; i < 12; ++i) all.push_back(Req(uint64_t(i + 1), dir / ("solid.7z/" + Name(i).substr(5)), -i));
    loader.Request(all);
    loader.WaitIdle();
    EXPECT_EQ(PlugInExtractCalls() - callsBefore, 1u);
    EXPECT_EQ(loader.Stats().Passes, 1u);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(collector.results[uint64_t(i + 1)].Bitmap) << collector.results[uint64_t(i + 1)].Error;
        EXPECT_EQ(collector.results[uint64_t(i + 1)].OriginalWidth, 40 + i);
    }

    // A first screen of three: the pass goes on and keeps the rest for the requests to come.
    TOVArchiveCatalog::ForgetAll();
    TOVThumbnailLoader second([&](TOVThumbResult r) { collector(std::move(r)); });
    std::vector<TOVThumbRequest> screen(all.begin(), all.begin() + 3);
    for (auto& request : screen) request.Id += 100;
    second.Request(screen);
    second.WaitIdle();
    EXPECT_EQ(second.Stats().Kept, 9u);
    const uint64_t callsAfterScreen = PlugInExtractCalls();
    std::vector<TOVThumbRequest> rest(all.begin() + 3, all.end());
    for (auto& request : rest) request.Id += 100;
    second.Request(rest);
    second.WaitIdle();
    EXPECT_EQ(PlugInExtractCalls(), callsAfterScreen);  // nothing read again
    EXPECT_EQ(second.Stats().FromKept, 9u);
    EXPECT_EQ(collector.results[112].OriginalWidth, 51);

    // Ordinary archives are read item by item, side by side.
    std::vector<TOVThumbRequest> plain;
    for (int i = 0; i < 12; ++i) plain.push_back(Req(uint64_t(i + 200), dir / ("plain.zip/" + Name(i).substr(5))));
    second.Request(plain);
    second.WaitIdle();
    EXPECT_EQ(second.Stats().Passes, 1u);
    EXPECT_EQ(collector.results[211].OriginalWidth, 51);
}

// The bytes of kept pictures are given back when an idle archive's state goes (the view lets go
// of archives on every fill): after that, passes keep pictures ahead as before.
TEST_F(ThumbnailLoader, KeptPicturesOfAnArchiveLetGoNoLongerCountAgainstTheLimit) {
    WritePictures(12);
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../solid.7z . >/dev/null", dir.Path()), 0);
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    loader.SetKeptLimit(4 * 32 * 24 * 4);  // about four thumbnails of 32 x 24
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const uint64_t keptBefore = loader.Stats().Kept;
        loader.Request({Req(uint64_t(round + 1), dir / ("solid.7z/" + Name(0).substr(5)))});
        loader.WaitIdle();
        EXPECT_GE(loader.Stats().Kept - keptBefore, 4u);
        loader.ForgetIdleArchives();
    }
}

// Pictures a solid pass kept for one box serve only requests that want them made the same way:
// asked for again enlarged to the box ("stretch small images"), they are made again, enlarged.
TEST_F(ThumbnailLoader, KeptPicturesServeOnlyRequestsThatWantThemMadeTheSameWay) {
    for (int i = 0; i < 6; ++i) testsupport::WriteBytes(dir / Name(i), Jpeg(10 + i, 8));
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../small.7z . >/dev/null", dir.Path()), 0);
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    std::vector<TOVThumbRequest> all;
    for (int i = 0; i < 6; ++i) all.push_back(Req(uint64_t(i + 1), dir / ("small.7z/" + Name(i).substr(5)), -i, 64));
    loader.Request({all.front()});
    loader.WaitIdle();
    ASSERT_EQ(loader.Stats().Kept, 5u);
    std::vector<TOVThumbRequest> enlarged(all.begin() + 1, all.end());
    for (TOVThumbRequest& request : enlarged) request.Id += 100, request.Enlarge = true;
    loader.Request(enlarged);
    loader.WaitIdle();
    for (const TOVThumbRequest& request : enlarged) {
        const TOVThumbResult& result = collector.results[request.Id];
        ASSERT_TRUE(result.Bitmap) << result.Error;
        EXPECT_EQ(result.Bitmap->Width(), 64) << request.Source;
    }
    EXPECT_EQ(loader.Stats().FromKept, 0u);
}

// A screen asked for again while a solid pass runs (a window manager's map and resize make the
// view withdraw its requests and send them anew, the resize perhaps with another box): the items
// the pass has gone by, or cannot serve, must not wait for it to reach the archive's end. The
// decodes of the pictures further down hold until the screen is in, so a pass that kept the
// screen waiting for its end would hold them in vain.
TEST_F(ThumbnailLoader, AScreenAskedAgainWhileASolidPassRunsIsDeliveredBeforeThePassGoesOn) {
    WritePictures(40);
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../solid.7z . >/dev/null", dir.Path()), 0);
    const auto item = [&](int i) { return dir / ("solid.7z/" + Name(i).substr(5)); };
    constexpr uint64_t kAgain = 11, kLate = 100;  // ids: the screen 1..10, again 11..20, further down 120..139
    struct TCase {
        const char* what;
        int box;
    };
    for (const TCase& c : {TCase{"the same box", 32}, TCase{"another box", 48}}) {
        TOVArchiveCatalog::ForgetAll();
        std::mutex lock;
        std::condition_variable changed;
        std::map<uint64_t, TOVThumbResult> results;
        int held = 0;
        bool released = false, waitedInVain = false;
        const auto screenIn = [&] {
            for (uint64_t id = kAgain; id < kAgain + 10; ++id)
                if (!results.count(id)) return false;
            return true;
        };
        TOVThumbnailLoader loader(
            [&](TOVThumbResult r) {
                std::lock_guard guard(lock);
                results[r.Id] = std::move(r);
                changed.notify_all();
            },
            2, nullptr);
        loader.SetDecodeHook([&](const std::vector<uint64_t>& ids) {
            std::unique_lock guard(lock);
            if (ids.front() < kAgain && held < 2) {  // both workers held a few items into the pass
                ++held;
                changed.notify_all();
                changed.wait(guard, [&] { return released; });
            } else if (ids.front() >= kLate && !waitedInVain &&
                       !changed.wait_for(guard, std::chrono::seconds(10), screenIn)) {  // a bound only for failing
                waitedInVain = true;
            }
        });
        std::vector<TOVThumbRequest> first, again;
        std::vector<uint64_t> withdrawn;
        for (int i = 0; i < 10; ++i) {
            first.push_back(Req(uint64_t(1 + i), item(i), 1000 - i));
            again.push_back(Req(kAgain + uint64_t(i), item(i), 1000 - i, c.box));
            withdrawn.push_back(uint64_t(1 + i));
        }
        for (int i = 20; i < 40; ++i) first.push_back(Req(kLate + uint64_t(i), item(i), -i));
        loader.Request(first);
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return held == 2; });
        }
        loader.Cancel(withdrawn);
        loader.Request(again);
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
        loader.WaitIdle();
        EXPECT_FALSE(waitedInVain) << c.what << ": the screen waited for the pass";
        for (int i = 0; i < 10; ++i) {
            const TOVThumbResult& result = results[kAgain + uint64_t(i)];
            ASSERT_TRUE(result.Bitmap) << c.what << " " << i << ": " << result.Error;
            EXPECT_EQ(result.OriginalWidth, 40 + i) << c.what;
            EXPECT_EQ(result.Bitmap->Width(), std::min(c.box, 40 + i)) << c.what;  // fitted, never enlarged
        }
        for (int i = 20; i < 40; ++i) EXPECT_TRUE(results[kLate + uint64_t(i)].Bitmap) << c.what << " " << i;
        for (uint64_t id : withdrawn) EXPECT_EQ(results.count(id), 0u) << c.what;
    }
}

// Thumbnails of items over the entry cap: every item is told by its head before it is read whole
// whatever its name (8 MB of zeros named z.png is no picture), and a picture over the cap is made
// from a temporary copy, in an ordinary archive and in a solid pass alike.
TEST_F(ThumbnailLoader, ItemsOverTheEntryCapAreToldByTheirHeadAndMadeFromATemporaryCopy) {
    testsupport::WriteBytes(dir / "pics/big.jpg", Jpeg(400, 300));
    ASSERT_EQ(testsupport::Run("cd pics && truncate -s 8M z.png && zip -q -0 ../capped.zip big.jpg z.png && "
                               "7z a -bd -ms=on ../capped.7z big.jpg z.png >/dev/null",
                               dir.Path()),
              0);
    SetEntryCapBytes(4096);
    for (const char* archive : {"capped.zip", "capped.7z"}) {
        SCOPED_TRACE(archive);
        TOVArchiveCatalog::ForgetAll();
        TCollector collector;
        TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); }, 2, nullptr);
        loader.Request({Req(1, dir / (std::string(archive) + "/big.jpg")), Req(2, dir / (std::string(archive) + "/z.png"))});
        loader.WaitIdle();
        ASSERT_TRUE(collector.results[1].Bitmap) << collector.results[1].Error;
        EXPECT_EQ(collector.results[1].OriginalWidth, 400);
        EXPECT_FALSE(collector.results[2].Bitmap);
        if (std::string(archive) == "capped.zip") {
            EXPECT_EQ(collector.results[2].Error.Message, "Not a picture: z.png");
        }
    }
    SetEntryCapBytes(0);
}

// The loader goes away while both workers are inside a decode and many requests wait (plain
// files and a solid pass): the destructor returns, nothing is delivered after it, and no request
// is delivered twice.
TEST_F(ThumbnailLoader, ShutsDownWithWorkInFlight) {
    WritePictures(30);
    ASSERT_EQ(testsupport::Run("cd pics && 7z a -bd -ms=on ../solid.7z .", dir.Path()), 0);
    for (int round = 0; round < 3; ++round) {
        std::mutex lock;
        std::vector<uint64_t> delivered;
        std::atomic<bool> destroyed{false}, lateDelivery{false};
        std::promise<void> bothBusy, go;
        std::shared_future<void> open(go.get_future());
        std::atomic<int> inside{0};
        auto loader = std::make_unique<TOVThumbnailLoader>(
            [&](TOVThumbResult r) {
                if (destroyed) lateDelivery = true;
                std::lock_guard guard(lock);
                delivered.push_back(r.Id);
            },
            2);
        loader->SetDecodeHook([&](const std::vector<uint64_t>&) {
            if (++inside == 2) bothBusy.set_value();
            open.wait();
        });
        std::vector<TOVThumbRequest> batch;
        for (int i = 0; i < 30; ++i) {
            batch.push_back(Req(uint64_t(i + 1), dir / Name(i)));
            batch.push_back(Req(uint64_t(i + 100), dir / ("solid.7z/" + Name(i).substr(5))));
        }
        loader->Request(batch);
        bothBusy.get_future().wait();
        ASSERT_EQ(inside.load(), 2);  // both workers hold a decode
        // The decodes resume while the destructor runs; it must wait for them and hand
        // nothing on once it has returned.
        std::thread opener([&] { go.set_value(); });
        loader.reset();
        destroyed = true;
        opener.join();
        EXPECT_FALSE(lateDelivery);
        std::sort(delivered.begin(), delivered.end());
        EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end()) << "a request delivered twice";
    }
}
