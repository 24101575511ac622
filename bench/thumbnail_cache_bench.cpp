// The thumbnail cache with 300 thumbnails of 130 x 98 (more than a screenful of the grid): the
// look-up of all 300 with their decode, the look-up without decoding (Contains), the decode
// alone, and storing all 300 (replacing them). Counters give the stored bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/ov_bitmap.h"
#include "platform/special_folders.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnail_codec.h"

namespace {

// Every fixture entry gets a bitmap of kWidth x kHeight, and each key asks for a 130-pixel box, so
// the stored thumbnails already fit their box.
constexpr int kCount = 300, kWidth = 130, kHeight = 98;

// Advances the caller's seed in place by one linear congruential step and returns the new state.
// Unsigned arithmetic wraps modulo 2^32, so the overflow is defined and repeated calls give a
// repeatable sequence.
uint32_t Next(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }

// Value noise: a random lattice of cell pixels, bilinearly interpolated.
class TNoise {
public:
    // The lattice is sized from kWidth and kHeight, not from any argument, so At is only valid
    // inside the thumbnail. With cell 32 that is 130/32 + 2 = 6 columns and 98/32 + 2 = 5 rows. At
    // x = 129, ix = 4, so ix + 1 = 5 still falls inside.
    TNoise(int cell, uint32_t seed) : cell_(cell), columns_(kWidth / cell + 2) {
        values_.resize(size_t(columns_) * (kHeight / cell + 2));
        // Keeps the top 24 bits of each step and divides by 2^24, giving values in [0, 1). The
        // seed is a by-value copy, so the caller's seed is untouched.
        for (float& v : values_) v = float(Next(seed) >> 8) / float(1 << 24);
    }
    // Bilinear blend of the four lattice values around the pixel. With cell 32 and x = 48, fx =
    // 1.5, so columns 1 and 2 weigh half each.
    float At(int x, int y) const {
        const float fx = float(x) / cell_, fy = float(y) / cell_;
        const int ix = int(fx), iy = int(fy);
        const float tx = fx - ix, ty = fy - iy;
        auto v = [&](int cx, int cy) { return values_[size_t(cy) * columns_ + cx]; };
        return (v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx) * (1 - ty) + (v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx) * ty;
    }

private:
    int cell_, columns_;
    std::vector<float> values_;
};

// Like bench/make-corpus.sh's photographs, shrunk: fractal luminance texture with grain over a
// smooth colour field.
std::shared_ptr<TOVBitmap> Thumbnail(uint32_t seed) {
    // Cells halve from 32 to 2 and each octave gets its own seed, so the five lattices differ and
    // add detail at finer scales.
    const TNoise octaves[] = {TNoise(32, seed), TNoise(16, seed + 1), TNoise(8, seed + 2), TNoise(4, seed + 3), TNoise(2, seed + 4)};
    const TNoise hue(64, seed + 5), saturation(48, seed + 6);
    auto bitmap = std::make_shared<TOVBitmap>();
    bitmap->SetLocation(ovMemory);
    bitmap->Allocate(kWidth, kHeight, ov24RGB);
    uint32_t grain = seed;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            float luma = 0, weight = 0.5f;
            // The weights 1/2 through 1/32 sum to 0.96875, so the sum stays below about 0.97.
            // Dividing by 0.97 and scaling by 255 stretches it to roughly 0..255. The grain term
            // is Next >> 29 (0..7) minus 4, so -4..3.
            for (const TNoise& octave : octaves) luma += weight * octave.At(x, y), weight *= 0.5f;
            luma = luma * 255 / 0.97f + float(int(Next(grain) >> 29) - 4);
            // The three channels offset the same angle by about a third and two thirds of a turn.
            // Their chroma terms therefore roughly cancel around luma, with an amplitude of up to
            // 40.
            const float h = hue.At(x, y) * 6.28f, s = 40 * saturation.At(x, y);
            // Rounds and limits each channel to 0..255 before narrowing to a byte.
            auto clamp = [](float v) { return uint8_t(std::lround(std::fmin(255.f, std::fmax(0.f, v)))); };
            row[3 * x] = clamp(luma + s * std::cos(h));
            row[3 * x + 1] = clamp(luma + s * std::cos(h + 2.09f));
            row[3 * x + 2] = clamp(luma + s * std::cos(h + 4.19f));
        }
    }
    return bitmap;
}

// A cache in a folder of its own with the 300 thumbnails stored; removed at exit.
struct TFixture {
    // The keys feed Find and Contains, the entries feed Store, and encoded holds the same
    // thumbnails for decoding without the cache.
    std::string folder, archive;
    std::vector<TOVThumbCacheKey> keys;
    std::vector<std::pair<TOVThumbCacheKey, TOVThumbResult>> entries;
    std::vector<TOVEncodedThumbnail> encoded;
    std::unique_ptr<TOVThumbnailCache> cache;

    TFixture() {
        // mkdtemp rewrites the XXXXXX inside pattern's buffer, so pattern then names the created
        // folder. On failure folder is empty and the destructor removes nothing.
        std::string pattern = TemporaryFolder() + "/quorvix-cache-bench-XXXXXX";
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        archive = folder + "/photos.zip";
        std::ofstream(archive) << "an archive";
        // Path, size, modification time and CRC all vary with i, so the 300 keys are distinct.
        for (int i = 0; i < kCount; ++i) {
            TOVThumbCacheKey key;
            key.Archive = TOVArchiveIdentity::OfFile(archive);
            key.ItemPath = "photos/IMG_" + std::to_string(1000 + i) + ".jpg";
            key.ItemSize = 4000000 + i;
            key.ItemModified = 133000000000000000ull + uint64_t(i);
            key.ItemCRC = 0x9E3779B9u * uint32_t(i + 1);
            key.HasCRC = true;
            key.BoxWidth = key.BoxHeight = 130;
            key.Flags = kThumbKeyOriented;
            TOVThumbResult result;
            result.Bitmap = Thumbnail(uint32_t(i) * 7919u + 1);
            result.OriginalWidth = 4000, result.OriginalHeight = 3000;
            result.ExifDate = 45000.5;
            keys.push_back(key);
            encoded.push_back(EncodeThumbnail(*result.Bitmap));
            entries.emplace_back(key, std::move(result));
        }
        // The entries are stored once at construction so that Find and Contains have something to
        // hit.
        cache = std::make_unique<TOVThumbnailCache>(folder + "/cache");
        cache->Store(entries);
    }
    ~TFixture() {
        // The cache lives inside folder, so it is closed before the folder is removed.
        cache.reset();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

TFixture& Fixture() {
    // Built on the first call, which each benchmark makes before its timed loop. All four
    // benchmarks share it, and it is destroyed at exit.
    static TFixture fixture;
    return fixture;
}

void SetSizeCounters(benchmark::State& state) {
    const TOVThumbnailCache::TUsage usage = Fixture().cache->Usage();
    state.counters["entries"] = double(usage.Entries);
    state.counters["stored_bytes"] = double(usage.Bytes);
    // Guards the per-thumbnail average against an empty cache.
    state.counters["bytes_per_thumb"] = usage.Entries ? double(usage.Bytes) / double(usage.Entries) : 0;
    state.counters["file_bytes"] = double(usage.FileBytes);
}

void BM_Find300(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        auto found = f.cache->Find(f.keys);
        benchmark::DoNotOptimize(found.data());
        // Only the last result is checked each iteration; an empty one there reports a miss.
        if (!found.back()) state.SkipWithError("a miss");
    }
    SetSizeCounters(state);
}
BENCHMARK(BM_Find300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Contains300(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        auto found = f.cache->Contains(f.keys);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_Contains300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decode300(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        for (const TOVEncodedThumbnail& thumb : f.encoded) {
            auto bitmap = DecodeThumbnail(thumb.Bytes.data(), thumb.Bytes.size(), false);
            benchmark::DoNotOptimize(bitmap.get());
        }
    }
}
BENCHMARK(BM_Decode300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Store300(benchmark::State& state) {
    TFixture& f = Fixture();
    // Stores the same 300 entries over themselves, so the size counters afterwards show the cache
    // after replacement.
    for (auto _ : state) f.cache->Store(f.entries);
    SetSizeCounters(state);
}
BENCHMARK(BM_Store300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
