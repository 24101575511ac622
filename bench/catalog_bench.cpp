// Archive catalogues at work, for the timing scripts:
//   catalog_bench make-jpeg OUT W H     writes a photo-like JPEG
//   catalog_bench open ARCHIVE           opens the catalogue (item table built), prints its memory
//   catalog_bench extract-all ARCHIVE    every item through one batch, bytes counted and dropped
//   catalog_bench load PLAIN0 PLAIN1 ENTRY0 ENTRY1
//       loads two small pictures from plain files and the same two from an open archive, in
//       alternating rounds, and prints the median time of a load of each and their ratio
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_catalog.h"
#include "image/ovanta_io.h"
#include "startup/services.h"
#include "photo_images.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

int Open(const std::string& archive) {
    const long before = ResidentKiB();
    auto catalog = TOVArchiveCatalog::Open(archive);
    const long after = ResidentKiB();
    size_t pathText = 0;
    for (int32_t i = 0; i < catalog->Count(); ++i) pathText += catalog->ItemPath(i).size();
    std::printf("%d items; table beyond the path text: %.1f bytes an item; path text %.1f bytes an item; "
                "resident growth with the plug-in's open handle: %.1f bytes an item\n",
                catalog->Count(), double(catalog->TableMemory()) / catalog->Count(), double(pathText) / catalog->Count(),
                double(after - before) * 1024 / catalog->Count());
    return 0;
}

int ExtractAll(const std::string& archive) {
    auto catalog = TOVArchiveCatalog::Open(archive);
    std::vector<int32_t> all;
    for (int32_t i = 0; i < catalog->Count(); ++i)
        if (!catalog->ItemIsFolder(i)) all.push_back(i);
    uint64_t bytes = 0;
    int failed = 0;
    const bool whole = catalog->ExtractBatch(all, [&](int32_t, std::unique_ptr<TOVStream> data, const TOVError& error) {
        if (data) bytes += uint64_t(data->Size());
        else if (++failed == 1) std::fprintf(stderr, "%s\n", error.Message.c_str());
    });
    if (!whole) ++failed;
    std::printf("%zu items, %llu bytes, %d failed\n", all.size(), (unsigned long long)bytes, failed);
    return failed ? 1 : 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Load(const std::vector<std::string>& plain, const std::vector<std::string>& entries) {
    TOvantaIO io;
    // The archive is opened before timing: what is measured is a load from an open archive.
    for (const std::string& name : entries)
        if (!io.LoadFromFile(name)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), io.LastError().c_str());
            return 1;
        }
    constexpr int kRounds = 15, kLoads = 200;
    std::vector<double> plainTimes, entryTimes;
    for (int round = 0; round < kRounds; ++round)
        for (const auto* names : {&plain, &entries}) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kLoads; ++i)
                if (!io.LoadFromFile((*names)[size_t(i % 2)])) std::fprintf(stderr, "a load failed\n");  // alternating: no reuse
            const double micros =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kLoads;
            (names == &plain ? plainTimes : entryTimes).push_back(micros);
        }
    const double p = Median(plainTimes), e = Median(entryTimes);
    std::printf("%dx%d picture: plain file %.1f us a load, archive entry %.1f us a load, ratio %.3f\n",
                io.Bitmap()->Width(), io.Bitmap()->Height(), p, e, e / p);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "make-jpeg") {
            const TBytes jpeg = MakePhotoJpeg(std::stoi(args[2]), std::stoi(args[3]));
            std::ofstream(args[1], std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
            return 0;
        }
        if (!RegisterQuorvixServices()) {
            std::fprintf(stderr, "the archive plug-in did not load\n");
            return 1;
        }
        if (args.size() == 2 && args[0] == "open") return Open(args[1]);
        if (args.size() == 2 && args[0] == "extract-all") return ExtractAll(args[1]);
        if (args.size() == 5 && args[0] == "load") return Load({args[1], args[2]}, {args[3], args[4]});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the head of bench/catalog_bench.cpp\n");
    return 2;
}
