// The thumbnail engine against its bounds, for bench/thumbnails.sh. Each prints "seconds: S".
//   thumb_bench decode-bound DIR SIZE THREADS
//       bare libjpeg-turbo decodes of every .jpg below DIR at the scale the engine picks for a
//       SIZE box, on THREADS threads, with the files already in memory
//   thumb_bench first-screen ARCHIVE N SIZE THREADS
//       every picture of the (already open) archive asked for in archive order; the time until
//       the first N have arrived, and the decode bound of those N alone
//   thumb_bench folder DIR SIZE THREADS
//       the engine over the plain files below DIR (the same entries outside their archive)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "codecs/jpeg_reader.h"
#include "startup/services.h"
#include "thumbnails/thumbnail_loader.h"
#include "thumbnails/thumbnail_maker.h"
#include "photo_images.h"

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

double DecodeAll(const std::vector<TBytes>& files, int box, int threads) {
    std::atomic<size_t> next{0};
    const auto start = TClock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::vector<uint8_t> pixels;
            auto engineScale = [box](int width, int height) { return ChooseJpegScale(width, height, box, box); };
            for (size_t i = next++; i < files.size(); i = next++) DecodeJpegBare(files[i], engineScale, pixels);
        });
    for (std::thread& thread : pool) thread.join();
    return Since(start);
}

int DecodeBound(const std::string& folder, int box, int threads) {
    std::vector<TBytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    const double seconds = DecodeAll(files, box, threads);
    std::printf("%zu JPEGs decoded\nseconds: %.3f\n", files.size(), seconds);
    return 0;
}

// Runs the engine over requests and waits until the first `first` ids (1 ... first) and then all
// have arrived; answers both times.
std::pair<double, double> RunEngine(const std::vector<TOVThumbRequest>& requests, size_t first, int threads) {
    std::mutex lock;
    std::condition_variable arrived;
    size_t firstDone = 0, done = 0;
    TOVThumbnailLoader loader(
        [&](TOVThumbResult result) {
            std::lock_guard guard(lock);
            if (!result.Bitmap) std::fprintf(stderr, "failed: %s\n", result.Error.Message.c_str());
            if (result.Id <= first) ++firstDone;
            ++done;
            arrived.notify_all();
        },
        threads);
    const auto start = TClock::now();
    loader.Request(requests);
    std::unique_lock guard(lock);
    arrived.wait(guard, [&] { return firstDone == std::min(first, requests.size()); });
    const double firstSeconds = Since(start);
    arrived.wait(guard, [&] { return done == requests.size(); });
    return {firstSeconds, Since(start)};
}

TOVThumbRequest Request(uint64_t id, const std::string& source, int box) {
    TOVThumbRequest request;
    request.Id = id;
    request.Source = source;
    request.BoxWidth = request.BoxHeight = box;
    request.Priority = -int(id);
    return request;
}

int FirstScreen(const std::string& archive, size_t first, int box, int threads) {
    auto catalog = TOVArchiveCatalog::Open(archive);  // the user has opened it
    std::vector<TOVThumbRequest> requests;
    std::vector<TBytes> firstBytes;
    for (int32_t i = 0; i < catalog->Count(); ++i) {
        if (catalog->ItemIsFolder(i) || !IsThumbnailCandidate(std::string(catalog->ItemName(i)))) continue;
        requests.push_back(Request(requests.size() + 1, ArchiveEntryPath(archive, std::string(catalog->ItemPath(i))), box));
        if (firstBytes.size() < first) {
            TOVMemoryStream data;
            if (catalog->ExtractItem(i, data).Failed()) std::fprintf(stderr, "cannot read item %d\n", int(i));
            firstBytes.push_back(data.TakeBytes());
        }
    }
    const double bound = DecodeAll(firstBytes, box, threads);
    const auto [firstSeconds, allSeconds] = RunEngine(requests, first, threads);
    std::printf("first %zu of %zu: %.3f s, their decode bound %.3f s, ratio %.3f; all: %.3f s\n", firstBytes.size(),
                requests.size(), firstSeconds, bound, firstSeconds / bound, allSeconds);
    return 0;
}

int Folder(const std::string& folder, int box, int threads) {
    std::vector<TOVThumbRequest> requests;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && IsThumbnailCandidate(entry.path().string())) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) requests.push_back(Request(requests.size() + 1, name, box));
    const auto [firstSeconds, allSeconds] = RunEngine(requests, 0, threads);
    (void)firstSeconds;
    std::printf("%zu pictures\nseconds: %.3f\n", requests.size(), allSeconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    RegisterQuorvixServices();
    try {
        if (args.size() == 4 && args[0] == "decode-bound") return DecodeBound(args[1], std::stoi(args[2]), std::stoi(args[3]));
        if (args.size() == 5 && args[0] == "first-screen")
            return FirstScreen(args[1], size_t(std::stoi(args[2])), std::stoi(args[3]), std::stoi(args[4]));
        if (args.size() == 4 && args[0] == "folder") return Folder(args[1], std::stoi(args[2]), std::stoi(args[3]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the head of bench/thumb_bench.cpp\n");
    return 2;
}
