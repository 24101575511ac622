#pragma once
// The second archive back end: one forward pass over an archive through libarchive, for what
// the plug-in cannot do here (RAR data without its RAR codec, tars inside gzip, bzip2 or xz).
// One pass per object; used by one thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOVStream;
struct archive;

struct TLibArchiveEntry {
    std::string Path;  // UTF-8, "/" separated, no trailing "/"
    int64_t Size = 0;
    bool IsFolder = false;
    bool IsEncrypted = false;
    bool IsLink = false;     // a symbolic link: its data is the target, as the plug-in gives it
    std::string LinkTarget;
    std::string HardLinkTarget;  // a hard link: the path of the earlier item whose data it shares
    bool SizeKnown = false;      // whether the header states the size
    bool IsSparse = false;       // stored as data blocks with holes between them (and perhaps after)
    uint32_t Mode = 0;           // the POSIX permission bits (07777), when ModeKnown
    bool ModeKnown = false;
    uint64_t EditTime = 0;    // UTC file time (100 ns since 1601), 0 when absent
    uint64_t CreateTime = 0;  // likewise
};

class TLibArchivePass {
public:
    enum class TKind {
        Rar,            // RAR 1.5 to 5
        CompressedTar,  // a tar inside gzip, bzip2 or xz (or a plain tar)
    };
    // Starts reading source from its beginning; raises EOV7zException when libarchive refuses it.
    TLibArchivePass(TOVStream& source, TKind kind);
    // Reads the volumes of a multi-volume set as one archive, in the order given.
    TLibArchivePass(const std::vector<std::string>& volumes, TKind kind);
    ~TLibArchivePass();
    TLibArchivePass(const TLibArchivePass&) = delete;
    TLibArchivePass& operator=(const TLibArchivePass&) = delete;

    // The next entry's header; false at the end. Raises EOV7zException on a damaged header.
    bool Next(TLibArchiveEntry& entry);
    // The current entry's data in pieces as they are decoded; consumer answers false to stop.
    // Holes read as zeros, up to sparseSize for a sparse entry (its last hole has no block after it).
    // Returns empty text on success, else why the data could not be read.
    std::string ReadData(const std::function<bool(const void* data, size_t size)>& consumer, int64_t sparseSize = -1);

private:
    void Support(TKind kind);
    void Opened(int result);
    struct TSource;
    std::unique_ptr<TSource> source_;
    archive* archive_ = nullptr;
};

// Passes started in this process (tests check that a batch is one pass).
uint64_t LibArchivePasses();
