// Opens an archive through the reader and reads every item's path, size, folder flag and dates:
// the work of listing an archive. Prints the item count and a checksum so nothing is optimised away.
#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "archive/seven_zip_library.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: archive_list_bench ARCHIVE\n");
        return 2;
    }
    if (!LoadArchivePlugIn(false, "")) {
        std::fprintf(stderr, "the archive plug-in did not load\n");
        return 1;
    }
    try {
        I7zArchiveReaderPtr reader = NewArchiveReader(ArchiveFormatForFile(argv[1]));
        reader->OpenFile(argv[1], "", false);
        const int32_t count = reader->ItemCount();
        uint64_t checksum = 0;
        double dates = 0;
        for (int32_t i = 0; i < count; ++i) {
            checksum += reader->ItemPath(i).size() + uint64_t(reader->ItemSize(i)) + (reader->ItemIsFolder(i) ? 1 : 0);
            dates += reader->ItemCreateDate(i) + reader->ItemEditDate(i);
        }
        std::printf("%d items, checksum %llu, dates %.3f\n", count, (unsigned long long)checksum, dates);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
