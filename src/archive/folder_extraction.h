#pragma once
// Extracting archive items into a folder, the same way for every back end: nothing is written
// outside the folder (safe_output_path.h); no file is put in place before every byte the archive
// lists for it has arrived and passed the back end's check; nothing of the user's is replaced
// unless asked; each item keeps its stored modification time (folders after their content); the
// archive's empty folders are made; and when the extraction fails or is cancelled, the folders it
// made itself and that stayed empty are removed again. Any thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class I7zArchiveReader;

// What to do with a file whose name is taken in the destination.
enum class TOVNameTaken { Replace, KeepBoth, Skip };

struct TOVFolderExtractionOptions {
    bool KeepPaths = true;  // the archive's folders below the destination; else every file flat in it
    // For a name taken before the extraction: the choice by the target's path relative to the
    // destination ("/" separated), else WhenTaken. A name that an earlier item of the same
    // extraction took is never replaced: the later item gets a free name.
    std::map<std::string, TOVNameTaken> Choices;
    TOVNameTaken WhenTaken = TOVNameTaken::KeepBoth;
};

struct TOVFolderExtractionReport {
    struct TRenamed {
        std::string Item;       // the item's path in the archive
        std::string WrittenAs;  // the file written, relative to the destination
    };
    std::vector<TRenamed> Renamed;     // written under a free name ("name (2).ext")
    std::vector<std::string> Skipped;  // items not written because their names were taken
};

// Where an item goes, relative to the destination ("/" separated); empty when nothing of its
// name is left to write.
std::string ExtractionTarget(const std::string& itemPath, bool keepPaths);

// The targets of the files among indices (empty: every item) that are taken in destination,
// each once, in item order.
std::vector<std::string> TakenTargets(I7zArchiveReader& reader, const std::vector<uint32_t>& indices,
                                      const std::string& destination, bool keepPaths);

// The extraction itself, through the reader's batch extraction (one pass in archive order).
// Every item is tried; then EOV7zException is raised with the first failure, if any, and the
// report of what was done before it goes to partial.
TOVFolderExtractionReport ExtractItemsToFolder(I7zArchiveReader& reader, const std::vector<uint32_t>& indices,
                                               const std::string& destination,
                                               const TOVFolderExtractionOptions& options,
                                               TOVFolderExtractionReport* partial = nullptr);

// Why an item whose data ended before its listed size failed.
std::string IncompleteItemText(const std::string& itemPath, int64_t got, int64_t size);
