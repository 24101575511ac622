#pragma once
// A byte store in a temporary file (or in memory) with mapped ranges; the store behind large
// bitmaps and behind the thumbnail view's picture store. One thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"

class TOVFileBuffer {
public:
    TOVFileBuffer() = default;
    ~TOVFileBuffer();
    TOVFileBuffer(const TOVFileBuffer&) = delete;
    TOVFileBuffer& operator=(const TOVFileBuffer&) = delete;

    // Releases any previous store and makes one of size bytes: a temporary file named from
    // prefix (already unlinked, so that it goes away with the process) or a memory stream.
    // False on any failure.
    bool AllocateFile(const std::string& prefix, bool useFile, int64_t size);
    bool IsAllocated() const { return stream_ != nullptr; }
    bool IsFile() const { return fd_ >= 0; }
    bool SetStoreSize(int64_t size);
    int64_t StoreSize() const { return size_; }
    const std::string& FileName() const { return fileName_; }

    // Copies length bytes at offset into fresh memory (read from the store when access bit 0
    // is set); UnmapRange writes them back when access bit 1 is set. Null when out of range.
    uint8_t* MapRange(uint8_t access, int64_t length, int64_t offset);
    void UnmapRange(uint8_t* pointer);
    void UnmapAll();
    bool WriteAt(const void* data, int64_t length, int64_t offset);
    bool ReadAt(void* data, int64_t length, int64_t offset);
    void CopyTo(TOVFileBuffer& other, int64_t length, int64_t offset);
    void CopyToStream(TOVStream& stream, int64_t length, int64_t offset);
    void DeallocateFile();

    // The whole file store mapped shared into memory (file stores only); the mapping lives
    // until the store is released or resized. Null when it cannot be mapped.
    uint8_t* MapWhole();

private:
    struct Mapping {
        int64_t offset;
        int64_t length;
        std::unique_ptr<uint8_t[]> memory;
        uint8_t access;
    };
    void UnmapWhole();

    std::string fileName_;
    std::unique_ptr<TOVStream> stream_;
    int fd_ = -1;
    int64_t size_ = 0;
    std::vector<Mapping> mappings_;
    uint8_t* whole_ = nullptr;
    int64_t wholeLength_ = 0;
};

// "<folder>/<prefix>-XXXXXXXX.tmp" created exclusively; raises EOVException "Unable to create <name>".
// Returns the open descriptor; the caller owns it.
int CreateTemporaryFile(const std::string& prefix, std::string& fileName);
