// Extraction as the window runs it: TOvantaMIO on its worker thread through the archive's
// catalogue, one pass in archive order.   extract_bench ARCHIVE DEST [LIST]
// LIST: item paths, one a line (only those are extracted, with their folders); without it, all.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_catalog.h"
#include "shell/ovanta_mio.h"
#include "startup/services.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: extract_bench ARCHIVE DEST [LIST]\n");
        return 2;
    }
    QApplication app(argc, argv);
    RegisterQuorvixServices();
    const std::string archive = argv[1], destination = argv[2];
    const auto start = std::chrono::steady_clock::now();
    std::vector<int32_t> items;
    const auto catalog = TOVArchiveCatalog::Open(archive);  // the command line is an edge: by name here
    if (argc > 3) {
        std::ifstream list(argv[3]);
        for (std::string line; std::getline(list, line);) {
            if (line.empty()) continue;
            const int32_t index = catalog->IndexOfPath(line);
            if (index < 0) {
                std::fprintf(stderr, "not in the archive: %s\n", line.c_str());
                return 1;
            }
            items.push_back(index);
        }
    }
    TOvantaMIO mio;
    if (!mio.ExtractFromCatalog(catalog, items, items.empty(), destination, true)) {
        std::fprintf(stderr, "did not start: %s\n", mio.LastError().c_str());
        return 1;
    }
    mio.WaitForEnd();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s: %zu items in %.3f s\n", mio.Succeeded() ? "ok" : mio.LastError().c_str(),
                 items.empty() ? size_t(0) : items.size(), seconds);
    TOVArchiveCatalog::ForgetAll();
    return mio.Succeeded() ? 0 : 1;
}
