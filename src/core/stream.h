#pragma once
// Byte streams in the manner of the VCL's TStream: the common currency of readers,
// the archive layer and the loading front end. A stream object is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TOVStream {
public:
    virtual ~TOVStream() = default;
    // Returns the number of bytes read (0 at the end); never reads past the end.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Returns the number of bytes written; fewer than count means an error.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position, or -1 when the position would be invalid (it is then unchanged).
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual bool SetSize(int64_t size);
    // The system's error code (errno) of the last failed read or write; 0 when none is known.
    virtual int LastErrorCode() const { return 0; }

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // Reads exactly count bytes or returns false.
    bool ReadExact(void* buffer, int64_t count) { return Read(buffer, count) == count; }
    // Copies count bytes (all remaining when count <= 0) into target; returns bytes copied.
    int64_t CopyTo(TOVStream& target, int64_t count = 0);
};

// Growable memory stream; the bytes are reachable through Memory().
class TOVMemoryStream : public TOVStream {
public:
    TOVMemoryStream() = default;
    explicit TOVMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return int64_t(bytes_.size()); }
    bool SetSize(int64_t size) override;

    // Room for size bytes without growing again (a known item size).
    void Reserve(int64_t size) { bytes_.reserve(size_t(size)); }
    // Writes that would make it larger than this write nothing (a header that understated the size).
    void SetLimit(int64_t bytes) { limit_ = bytes; }
    uint8_t* Memory() { return bytes_.data(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> TakeBytes();

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    int64_t limit_ = INT64_MAX;
};

// Read-only view over memory owned elsewhere.
class TOVMemoryViewStream : public TOVStream {
public:
    TOVMemoryViewStream(const void* data, int64_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

enum class TFileOpenMode { fmOpenRead, fmCreate, fmOpenReadWrite };

// A file on disk (POSIX descriptor). Throws EOVException when the file cannot be opened.
class TOVFileStream : public TOVStream {
public:
    TOVFileStream(const std::string& path, TFileOpenMode mode);
    // Adopts an open descriptor (closed with the stream).
    TOVFileStream(int descriptor, const std::string& path) : path_(path), fd_(descriptor) {}
    ~TOVFileStream() override;
    TOVFileStream(const TOVFileStream&) = delete;
    TOVFileStream& operator=(const TOVFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    bool SetSize(int64_t size) override;
    int LastErrorCode() const override { return lastError_; }
    const std::string& FileName() const { return path_; }
    // Another stream over the same open file (it shares the position); null when it cannot be made.
    std::unique_ptr<TOVFileStream> Duplicate() const;

private:
    std::string path_;
    int fd_ = -1;
    int lastError_ = 0;
};
