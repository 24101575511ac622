// The folder tree, for bench/folder_tree.sh:
//   tree_bench root ARCHIVE     rooting the tree at an archive against building the catalogue's
//                               item table alone (medians of 5, catalogues forgotten each round)
//   tree_bench expand FOLDER    listing a folder's sub-folders into the tree against
//                               QDir::entryList of the same folder (medians of 5)
#include <QApplication>
#include <QDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_catalog.h"
#include "foldertree/folder_tree.h"
#include "startup/services.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }
// Takes a copy, sorts it and returns the middle element, the third of five values here. It needs
// at least one value.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each round times opening the catalogue alone, then rooting a fresh tree at the archive.
// ForgetAll runs before each timing, so neither one reuses a catalogue opened earlier.
int Root(const std::string& archive) {
    std::vector<double> table, tree;
    size_t children = 0;
    for (int round = 0; round < 5; ++round) {
        TOVArchiveCatalog::ForgetAll();
        auto start = Clock::now();
        auto catalog = TOVArchiveCatalog::Open(archive);
        table.push_back(Ms(start));
        catalog.reset();
        // Without this, the tree would find the catalogue just opened for the table timing and
        // skip building it.
        TOVArchiveCatalog::ForgetAll();
        TOVFolderTree view;
        view.SetRootPIDL(ovpdNone);
        view.SetRootPath(archive);
        // Setting the root pidl and path happens before the clock starts, so only
        // SetRootUsePIDL(false) is timed.
        start = Clock::now();
        view.SetRootUsePIDL(false);  // rooted, filled and selected
        tree.push_back(Ms(start));
        // The count printed is that of the last round.
        children = view.RootNode() ? view.RootNode()->Children.size() : 0;
    }
    std::printf("rooting the tree at %s (%zu folders under the root): median %.1f ms; the item table alone: %.1f ms; "
                "ratio %.2f\n",
                archive.c_str(), children, Median(tree), Median(table), Median(tree) / Median(table));
    return 0;
}

int Expand(const std::string& folder) {
    std::vector<double> listing, tree;
    size_t count = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        count = size_t(QDir(QString::fromStdString(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        listing.push_back(Ms(start));
        TOVFolderTree view;
        // Rooting the tree is left out of the timing; only FillNode on the root is measured.
        view.SetRootPath(folder);
        view.SetRootUsePIDL(false);
        TOVFolderNode* root = view.RootNode();
        start = Clock::now();
        view.FillNode(root, true);
        tree.push_back(Ms(start));
    }
    std::printf("expanding a folder of %zu sub-folders: median %.1f ms; QDir::entryList: %.1f ms; ratio %.2f\n", count,
                Median(tree), Median(listing), Median(tree) / Median(listing));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterQuorvixServices("/usr/lib/p7zip/7z.so");
    // The command is only read when argv[2] exists. Otherwise it stays empty and the program
    // prints the usage and returns 2.
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "root") return Root(argv[2]);
    if (command == "expand") return Expand(argv[2]);
    std::fprintf(stderr, "usage: tree_bench root ARCHIVE | expand FOLDER\n");
    return 2;
}
