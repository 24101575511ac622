#pragma once
// The thumbnail engine's test fixture: JPEGs made at run time (turned and dated when asked), a
// collector of results that can hold the first delivery, and requests by path.
#include "thumbnails/thumbnail_loader.h"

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

inline TBytes Jpeg(int width, int height, int orientation = 1, const std::string& date = "") {
    TJpegRecipe recipe;
    recipe.Width = width, recipe.Height = height;
    if (orientation != 1 || !date.empty()) {
        TExifRecipe exif;
        exif.Orientation = orientation;
        exif.DateTime = date;
        recipe.Markers = {{JPEG_APP0 + 1, MakeExifSegment(exif)}};
    }
    return MakeJpeg(recipe);
}

// Collects results; a gate can hold the first delivery so that requests queue up behind it.
class TCollector {
public:
    void operator()(TOVThumbResult result) {
        if (gateId && result.Id == gateId) gate.get_future().wait();
        std::lock_guard lock(mutex);
        order.push_back(result.Id);
        results[result.Id] = std::move(result);
    }
    std::vector<uint64_t> Order() {
        std::lock_guard lock(mutex);
        return order;
    }
    std::mutex mutex;
    std::vector<uint64_t> order;
    std::map<uint64_t, TOVThumbResult> results;
    uint64_t gateId = 0;
    std::promise<void> gate;
};

class ThumbnailLoader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::PrepareArchiveLoading(); }
    void SetUp() override {
        ASSERT_TRUE(ArchiveLibraryLoaded()) << "p7zip-full is not installed";
        testsupport::ForgetArchives();
    }
    TOVThumbRequest Req(uint64_t id, const std::string& source, int priority = 0, int box = 32) {
        TOVThumbRequest request;
        request.Id = id;
        request.Source = source;
        request.Priority = priority;
        request.BoxWidth = request.BoxHeight = box;
        return request;
    }
    // n JPEGs p00.jpg ... of different widths (40 + i) in the folder pics.
    void WritePictures(int n) {
        for (int i = 0; i < n; ++i) testsupport::WriteBytes(dir / Name(i), Jpeg(40 + i, 30));
    }
    static std::string Name(int i) { return "pics/p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg"; }
    testsupport::TempDir dir;
};
