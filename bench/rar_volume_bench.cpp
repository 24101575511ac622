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

#include "archive/archive_reader.h"
#include "archive/seven_zip_library.h"

namespace {

std::string g_first, g_joined, g_work;

void Empty(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

void Quorvix(benchmark::State& state) {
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

void LibArchiveJoined(benchmark::State& state) {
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
        if (archive_read_open_filename(in, g_joined.c_str(), 256 * 1024) != ARCHIVE_OK) {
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
    benchmark::RegisterBenchmark("quorvix: the volumes", Quorvix)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("libarchive: joined into one", LibArchiveJoined)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
