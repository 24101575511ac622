// A multi-volume RAR set extracted to a folder through the libarchive reader (every volume found
// beside the first, each item's size checked, put in place without replacing, times kept) against
// libarchive's own extraction of the same data joined into one volume, as bsdtar -xf does it
// (archive_write_disk with times and permissions).
//   rar_volume_bench FIRST-VOLUME JOINED-FILE WORKDIR [benchmark flags]
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/libarchive_reader.h"
#include "archive/seven_zip_library.h"

namespace {

std::string g_first, g_joined, g_work;

void Empty(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

// With the archive open already, as in the window, where it was listed when it was opened.
void QuorvixExtraction(benchmark::State& state) {
    const std::string out = g_work + "/quorvix";
    TOVFolderExtractionOptions options;
    options.WhenTaken = TOVNameTaken::Replace;
    I7zArchiveReaderPtr reader = OpenArchiveReader(g_first, std::string(), false);
    for (auto _ : state) {
        state.PauseTiming();
        Empty(out);
        state.ResumeTiming();
        reader->ExtractToFolder({}, out, options);
    }
}

// Opening (one header pass over every volume; in a solid set that decodes everything) included.
void QuorvixOpenAndExtraction(benchmark::State& state) {
    const std::string out = g_work + "/quorvix";
    TOVFolderExtractionOptions options;
    options.WhenTaken = TOVNameTaken::Replace;
    for (auto _ : state) {
        state.PauseTiming();
        Empty(out);
        state.ResumeTiming();
        I7zArchiveReaderPtr reader = OpenArchiveReader(g_first, std::string(), false);
        reader->ExtractToFolder({}, out, options);
    }
}

// archive_write_disk as bsdtar -xf uses it, reading through open.
template <typename Open>
void LibArchiveExtract(benchmark::State& state, const Open& open) {
    const std::string out = g_work + "/libarchive";
    for (auto _ : state) {
        state.PauseTiming();
        Empty(out);
        state.ResumeTiming();
        archive* in = archive_read_new();
        archive_read_support_format_rar(in);
        archive_read_support_format_rar5(in);
        archive* disk = archive_write_disk_new();
        archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
        if (open(in) != ARCHIVE_OK) {
            state.SkipWithError(archive_error_string(in));
            break;
        }
        archive_entry* entry = nullptr;
        while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
            const std::string path = out + "/" + archive_entry_pathname(entry);
            archive_entry_set_pathname(entry, path.c_str());
            if (archive_write_header(disk, entry) == ARCHIVE_OK) {
                const void* block;
                size_t size;
                la_int64_t offset;
                while (archive_read_data_block(in, &block, &size, &offset) == ARCHIVE_OK)
                    archive_write_data_block(disk, block, size, offset);
            }
            archive_write_finish_entry(disk);
        }
        archive_write_free(disk);
        archive_read_free(in);
    }
}

void LibArchiveJoined(benchmark::State& state) {
    LibArchiveExtract(state, [](archive* in) { return archive_read_open_filename(in, g_joined.c_str(), 256 * 1024); });
}

// The same volumes through libarchive's multi-volume reading: what reading several files costs.
void LibArchiveVolumes(benchmark::State& state) {
    const std::vector<std::string> volumes = RarVolumeNames(g_first);
    std::vector<const char*> names;
    for (const std::string& volume : volumes) names.push_back(volume.c_str());
    names.push_back(nullptr);
    LibArchiveExtract(state, [&](archive* in) { return archive_read_open_filenames(in, names.data(), 256 * 1024); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: rar_volume_bench FIRST-VOLUME JOINED-FILE WORKDIR [benchmark flags]\n");
        return 2;
    }
    g_first = argv[1];
    g_joined = argv[2];
    g_work = argv[3];
    LoadArchivePlugIn(false, std::string());
    benchmark::RegisterBenchmark("quorvix: extraction, the set open", QuorvixExtraction)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("quorvix: opening and extraction", QuorvixOpenAndExtraction)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("libarchive: joined into one", LibArchiveJoined)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("libarchive: the volumes", LibArchiveVolumes)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
