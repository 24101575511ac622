// What the thumbnail engine delivers: fitted, turned and dated thumbnails, the tool's files, the
// embedded thumbnails it may use, a decode shared by two requests, and two items of one name.
#include "thumbnail_loader_fixture.h"

TEST_F(ThumbnailLoader, ThumbnailsFitTheBoxAndCarryTheTurnedSizeAndTheDate) {
    testsupport::WriteBytes(dir / "turned.jpg", Jpeg(400, 200, 6, "2023:07:14 18:30:05"));
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    TOVThumbRequest plain = Req(1, dir / "turned.jpg", 0, 100);
    TOVThumbRequest turned = plain;
    turned.Id = 2;
    turned.AdjustOrientation = true;
    loader.Request({plain, turned});
    loader.WaitIdle();
    const TOVThumbResult& a = collector.results[1];
    const TOVThumbResult& b = collector.results[2];
    ASSERT_TRUE(a.Bitmap && b.Bitmap);
    EXPECT_EQ(a.Bitmap->Width(), 100);
    EXPECT_EQ(a.Bitmap->Height(), 50);
    EXPECT_EQ(b.Bitmap->Width(), 50);
    EXPECT_EQ(b.Bitmap->Height(), 100);
    EXPECT_EQ(a.OriginalWidth, 400);
    EXPECT_EQ(b.OriginalWidth, 200);
    EXPECT_EQ(b.OriginalHeight, 400);
    EXPECT_EQ(FormatDateTime(a.ExifDate), "2023-07-14 18:30:05");
}

TEST_F(ThumbnailLoader, ThumbsToolWritesEveryThumbnailInsideTheFolder) {
    testsupport::ZipBuilder zip;
    const TBytes jpeg = Jpeg(60, 40);
    const std::string bytes(jpeg.begin(), jpeg.end());
    for (const char* name : {"ok/fine.jpg", "../evil.jpg", "/abs/root.jpg", "a/../../up.jpg", "notes.txt"})
        zip.AddStored(name, bytes);
    zip.Save(dir / "hostile.zip");
    const auto run = testsupport::RunCapture(std::string(QUORVIX_TOOL) + " thumbs " + dir / "hostile.zip" + " --size 20 --out " +
                                             dir / "out");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("pictures: 4\nthumbnails: 4\nfailures: 0\n"), std::string::npos) << run.out;
    EXPECT_EQ(testsupport::ListFiles(dir.Path()),
              (std::vector<std::string>{"hostile.zip", "out/a/up.jpg.png", "out/abs/root.jpg.png", "out/evil.jpg.png",
                                        "out/ok/fine.jpg.png"}));
    const std::string png = testsupport::ReadFile(dir / "out/ok/fine.jpg.png");
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(ThumbnailLoader, AnEmbeddedThumbnailServesOnlyWhenItCoversTheBoxInThePicturesShape) {
    // The picture is blue, its embedded thumbnails red: the colour tells which one was used.
    auto withThumbnail = [](int thumbWidth, int thumbHeight, int photoHeight = 600) {
        TJpegRecipe thumb;
        thumb.Width = thumbWidth, thumb.Height = thumbHeight;
        thumb.Pixel = [](int, int, uint8_t* rgb) { rgb[0] = 255, rgb[1] = 0, rgb[2] = 0; };
        TExifRecipe exif;
        exif.Thumbnail = MakeJpeg(thumb);
        TJpegRecipe photo;
        photo.Width = 800, photo.Height = photoHeight;
        photo.Pixel = [](int, int, uint8_t* rgb) { rgb[0] = 0, rgb[1] = 0, rgb[2] = 255; };
        photo.Markers = {{JPEG_APP0 + 1, MakeExifSegment(exif)}};
        return MakeJpeg(photo);
    };
    testsupport::WriteBytes(dir / "large.jpg", withThumbnail(160, 120));
    testsupport::WriteBytes(dir / "small.jpg", withThumbnail(40, 30));
    // A wide picture whose thumbnail has bars above and below (a 4:3 thumbnail of a 16:9 photo).
    testsupport::WriteBytes(dir / "padded.jpg", withThumbnail(160, 120, 450));
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    TOVThumbRequest large = Req(1, dir / "large.jpg", 0, 100), small = Req(2, dir / "small.jpg", 0, 100),
                    padded = Req(3, dir / "padded.jpg", 0, 100);
    large.AllowEmbedded = small.AllowEmbedded = padded.AllowEmbedded = true;
    loader.Request({large, small, padded});
    loader.WaitIdle();
    for (uint64_t id : {1, 2}) {
        const TOVThumbResult& r = collector.results[id];
        ASSERT_TRUE(r.Bitmap) << r.Error;
        EXPECT_EQ(r.Bitmap->Width(), 100) << id;
        EXPECT_EQ(r.Bitmap->Height(), 75) << id;
        EXPECT_EQ(r.OriginalWidth, 800) << id;
    }
    const uint8_t* fromLarge = collector.results[1].Bitmap->ScanLine(37);
    const uint8_t* fromSmall = collector.results[2].Bitmap->ScanLine(37);
    EXPECT_GT(fromLarge[50 * 3 + 2], 200);  // red (rows are blue, green, red)
    EXPECT_GT(fromSmall[50 * 3], 200);      // blue: decoded from the picture itself
    ASSERT_TRUE(collector.results[3].Bitmap);
    EXPECT_NEAR(collector.results[3].Bitmap->Height(), 56, 1);  // the picture's own shape
    EXPECT_GT(collector.results[3].Bitmap->ScanLine(28)[50 * 3], 200);  // blue: not the padded thumbnail
}

TEST_F(ThumbnailLoader, AHeicEmbeddedThumbnailServesOnlyWhenItCoversTheBoxTurnedAsThePicture) {
    if (!CanEncodeHeif(THeifKind::Heic)) GTEST_SKIP() << "no HEIC encoder in libheif";
    // The picture is blue, its thumbnails red: the colour tells which one was used.
    auto withThumbnail = [](int thumbSide, int orientation) {
        THeifRecipe recipe;
        recipe.Picture = Solid(800, 600, 0, 0, 255);
        recipe.Thumbnail = Solid(800, 600, 255, 0, 0);
        recipe.ThumbnailSide = thumbSide;
        recipe.Orientation = orientation;
        return EncodeHeif(recipe);
    };
    testsupport::WriteBytes(dir / "large.heic", withThumbnail(160, 1));
    testsupport::WriteBytes(dir / "small.heic", withThumbnail(40, 1));
    testsupport::WriteBytes(dir / "turned.heic", withThumbnail(160, 6));  // shown a quarter turned
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    std::vector<TOVThumbRequest> requests = {Req(1, dir / "large.heic", 0, 100), Req(2, dir / "small.heic", 0, 100),
                                             Req(3, dir / "turned.heic", 0, 100)};
    for (TOVThumbRequest& r : requests) r.AllowEmbedded = r.AdjustOrientation = true;
    loader.Request(requests);
    loader.WaitIdle();
    struct Case {
        uint64_t id;
        int width, height, originalWidth;
        bool red;
    };
    for (const Case& c : {Case{1, 100, 75, 800, true}, Case{2, 100, 75, 800, false}, Case{3, 75, 100, 600, true}}) {
        SCOPED_TRACE(c.id);
        const TOVThumbResult& r = collector.results[c.id];
        ASSERT_TRUE(r.Bitmap) << r.Error;
        EXPECT_EQ(r.Bitmap->Width(), c.width);
        EXPECT_EQ(r.Bitmap->Height(), c.height);
        EXPECT_EQ(r.OriginalWidth, c.originalWidth);
        const uint8_t* pixel = r.Bitmap->ScanLine(c.height / 2) + (c.width / 2) * 3;
        EXPECT_GT(pixel[c.red ? 2 : 0], 200);  // rows are blue, green, red
    }
}

// Two requests share the decode of one item: cancelling one while it runs must not stop it for
// the other (it once delivered the stopped result, and the entry stayed an icon for good). A
// decode nobody wants any more is stopped, also when the cancel comes just before it starts.
TEST_F(ThumbnailLoader, ASharedDecodeGoesOnForTheRequestLeftAndAnUnwantedOneStops) {
    WritePictures(2);
    ASSERT_EQ(testsupport::Run("zip -q a.zip " + Name(1), dir.Path()), 0);
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); }, 1);
    std::promise<void> started, go;
    std::shared_future<void> open(go.get_future());
    std::atomic<int> decodes{0};
    loader.SetDecodeHook([&](const std::vector<uint64_t>&) {
        if (decodes++ == 0) started.set_value(), open.wait();
    });
    const std::string item = dir / ("a.zip/" + Name(1));
    loader.Request({Req(1, item), Req(2, item)});
    started.get_future().wait();
    loader.Cancel({1});
    go.set_value();
    loader.WaitIdle();
    EXPECT_EQ(collector.Order(), std::vector<uint64_t>{2});
    ASSERT_TRUE(collector.results[2].Bitmap) << collector.results[2].Error;
    EXPECT_EQ(collector.results[2].OriginalWidth, 41);
    EXPECT_EQ(loader.Stats().Stopped, 0u);

    std::promise<void> started2, go2;
    std::shared_future<void> open2(go2.get_future());
    loader.SetDecodeHook([&](const std::vector<uint64_t>&) { started2.set_value(), open2.wait(); });
    loader.Request(Req(3, item));
    started2.get_future().wait();
    loader.Cancel({3});  // after the worker took it, before the picture is read
    go2.set_value();
    loader.WaitIdle();
    EXPECT_EQ(loader.Stats().Stopped, 1u);
    EXPECT_EQ(collector.results.count(3), 0u);
}

// Zip and tar allow two items of one path. A request that carries the item gets that item's
// picture; one that gives only the path gets the first.
TEST_F(ThumbnailLoader, TwoItemsOfOneNameGiveTheirOwnPictures) {
    testsupport::ZipBuilder zip;
    const TBytes narrow = Jpeg(41, 30), wide = Jpeg(57, 30);
    zip.AddStored("same.jpg", std::string(narrow.begin(), narrow.end()));
    zip.AddStored("same.jpg", std::string(wide.begin(), wide.end()));
    zip.Save(dir / "twins.zip");
    auto catalog = TOVArchiveCatalog::Open(dir / "twins.zip");
    ASSERT_EQ(catalog->Count(), 2);
    TCollector collector;
    TOVThumbnailLoader loader([&](TOVThumbResult r) { collector(std::move(r)); });
    std::vector<TOVThumbRequest> requests;
    for (int32_t item : {0, 1}) {
        TOVThumbRequest request = Req(uint64_t(item) + 1, dir / "twins.zip/same.jpg");
        request.Entry = {catalog, item};
        requests.push_back(request);
    }
    requests.push_back(Req(3, dir / "twins.zip/same.jpg"));
    loader.Request(requests);
    loader.WaitIdle();
    EXPECT_EQ(collector.results[1].OriginalWidth, 41);
    EXPECT_EQ(collector.results[2].OriginalWidth, 57);
    EXPECT_EQ(collector.results[3].OriginalWidth, 41);
    EXPECT_EQ(collector.results[2].Entry, (TOVEntryHandle{catalog, 1}));
}
