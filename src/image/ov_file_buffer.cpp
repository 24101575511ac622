/*
 * Keeps a byte store either in an unlinked temporary file, reached through a positioned-read
 * stream over its descriptor, or in a memory stream. Callers map ranges as private copies that
 * UnmapRange writes back, read and write at offsets, copy out in 1 MiB chunks, or, for file
 * stores, map the whole file shared. Range copies hold their data apart from the store until they
 * are unmapped, so UnmapAll runs before any bulk copy and before the store is released.
 */
#include "image/ov_file_buffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/global_settings.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "platform/exceptions.h"
#include "platform/special_folders.h"

namespace {

constexpr int64_t kCopyChunk = 1048576;

// A stream over a descriptor that the buffer owns; positioned reads keep it simple.
class TDescriptorStream : public TOVStream {
public:
    explicit TDescriptorStream(int fd) : fd_(fd) {}
    int64_t Read(void* buffer, int64_t count) override {
        int64_t done = 0;
        while (done < count) {
            // Reads at position_ + done without moving the descriptor's offset; EINTR retries,
            // while end of file or an error stops the loop, and position_ advances by the bytes
            // actually read, which may be fewer than count.
            const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, size_t(count - done), position_ + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        position_ += done;
        return done;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        int64_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pwrite(fd_, static_cast<const uint8_t*>(buffer) + done, size_t(count - done), position_ + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        position_ += done;
        return done;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // For soEnd the base is the current file size; a target before 0 returns -1 and leaves
        // position_ unchanged.
        int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : Size();
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return position_;
    }
    int64_t Size() override {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
    }
    bool SetSize(int64_t size) override {
        // Reserve the blocks now: a sparse file would fail later, inside a row write.
        if (::ftruncate(fd_, size) != 0) return false;
        if (size > 0) {
            const int rc = ::posix_fallocate(fd_, 0, size);
            // posix_fallocate returns an error number; EOPNOTSUPP and EINVAL still count as
            // success, and such a file keeps only the size set by ftruncate.
            if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) return false;
        }
        return true;
    }

private:
    int fd_;
    int64_t position_ = 0;
};

std::string TempFolderForStores() {
    std::string folder = GlobalSettings().DefaultTempFolder();
    if (folder.empty()) folder = TemporaryFolder();
    return ov::IncludeTrailingPathDelimiter(folder);
}

}  // namespace

int CreateTemporaryFile(const std::string& prefix, std::string& fileName) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> draw(0, 0x7FFFFFFE);
    const std::string folder = TempFolderForStores();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Draws fit eight hex digits, giving names like prefix-0123ABCD.tmp; O_EXCL makes an
        // existing name fail with EEXIST instead of opening it, and 0600 leaves the file to its
        // owner.
        fileName = folder + prefix + "-" + ov::FormatText("%08X", draw(random)) + ".tmp";
        const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;  // a new name is drawn only while the name is taken
    }
    // Reached after 100 taken names or the first other error; the message carries the last name
    // tried.
    throw EOVException("Unable to create " + fileName);
}

TOVFileBuffer::~TOVFileBuffer() { DeallocateFile(); }

bool TOVFileBuffer::AllocateFile(const std::string& prefix, bool useFile, int64_t size) {
    DeallocateFile();
    if (size < 0) return false;
    try {
        if (useFile) {
            // Refuse at once what the disk cannot take, rather than fill it on the way.
            struct statvfs disk {};
            // When statvfs fails the check is skipped. With 100000 free blocks of 4096 bytes,
            // 409600000 bytes are available, so a 500000000-byte request returns false.
            if (::statvfs(TempFolderForStores().c_str(), &disk) == 0 &&
                uint64_t(size) > uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize))
                return false;
            fd_ = CreateTemporaryFile(prefix.empty() ? "~ovtemp" : prefix, fileName_);
            // Delete-on-close: the name goes now, the blocks when the descriptor closes.
            ::unlink(fileName_.c_str());
            stream_ = std::make_unique<TDescriptorStream>(fd_);
        } else {
            fileName_.clear();
            stream_ = std::make_unique<TOVMemoryStream>();
        }
        if (!stream_->SetSize(size)) {
            DeallocateFile();
            return false;
        }
        size_ = size;
        return true;
    } catch (const std::exception&) {  // no temporary file, or no memory: the caller says so
        DeallocateFile();
        return false;
    }
}

bool TOVFileBuffer::SetStoreSize(int64_t size) {
    if (!stream_ || size < 0) return false;
    // The shared whole-file mapping has the old length, so it goes before the size changes; range
    // copies stay and keep their offsets.
    UnmapWhole();
    if (!stream_->SetSize(size)) return false;
    size_ = size;
    return true;
}

uint8_t* TOVFileBuffer::MapRange(uint8_t access, int64_t length, int64_t offset) {
    // The range check subtracts so that offset plus length cannot overflow: in a 100-byte store,
    // offset 90 and length 20 give 20 > 10 and null.
    if (!stream_ || length <= 0 || offset < 0 || offset > size_ || length > size_ - offset) return nullptr;
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size_t(length)]);
    if (!memory) return nullptr;
    if (access & 1) {
        if (!ReadAt(memory.get(), length, offset)) return nullptr;
    } else {
        std::memset(memory.get(), 0, size_t(length));
    }
    uint8_t* pointer = memory.get();
    mappings_.push_back(Mapping{offset, length, std::move(memory), access});
    return pointer;
}

void TOVFileBuffer::UnmapRange(uint8_t* pointer) {
    if (!pointer) return;
    for (auto it = mappings_.begin(); it != mappings_.end(); ++it) {
        if (it->memory.get() != pointer) continue;
        if (it->access & 2) WriteAt(pointer, it->length, it->offset);
        mappings_.erase(it);
        return;
    }
}

// Unmaps from the newest, so where write-back ranges overlap, the oldest mapping's bytes are
// written last and remain.
void TOVFileBuffer::UnmapAll() {
    while (!mappings_.empty()) UnmapRange(mappings_.back().memory.get());
}

bool TOVFileBuffer::WriteAt(const void* data, int64_t length, int64_t offset) {
    if (!stream_ || length < 0 || offset < 0) return false;
    if (stream_->Seek(offset, TSeekOrigin::soBeginning) != offset) return false;
    return stream_->Write(data, length) == length;
}

bool TOVFileBuffer::ReadAt(void* data, int64_t length, int64_t offset) {
    if (!stream_ || length < 0 || offset < 0) return false;
    if (stream_->Seek(offset, TSeekOrigin::soBeginning) != offset) return false;
    return stream_->Read(data, length) == length;
}

void TOVFileBuffer::CopyTo(TOVFileBuffer& other, int64_t length, int64_t offset) {
    UnmapAll();
    other.UnmapAll();
    // Bytes go to the same offset in the other store; 2.5 MiB moves as 1 MiB, 1 MiB and 0.5 MiB,
    // and the loop returns at the first failed read or write with the rest uncopied.
    std::vector<uint8_t> chunk(size_t(std::min(length, kCopyChunk)));
    for (int64_t done = 0; done < length;) {
        const int64_t n = std::min(kCopyChunk, length - done);
        if (!ReadAt(chunk.data(), n, offset + done) || !other.WriteAt(chunk.data(), n, offset + done)) return;
        done += n;
    }
}

void TOVFileBuffer::CopyToStream(TOVStream& stream, int64_t length, int64_t offset) {
    UnmapAll();
    std::vector<uint8_t> chunk(size_t(std::min(length, kCopyChunk)));
    for (int64_t done = 0; done < length;) {
        const int64_t n = std::min(kCopyChunk, length - done);
        if (!ReadAt(chunk.data(), n, offset + done) || stream.Write(chunk.data(), n) != n) return;
        done += n;
    }
}

uint8_t* TOVFileBuffer::MapWhole() {
    if (fd_ < 0 || size_ <= 0) return nullptr;
    if (whole_) return whole_;
    // MAP_SHARED makes writes through the mapping reach the file that stream reads then see.
    void* p = ::mmap(nullptr, size_t(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    whole_ = static_cast<uint8_t*>(p);
    wholeLength_ = size_;
    return whole_;
}

void TOVFileBuffer::UnmapWhole() {
    if (whole_) ::munmap(whole_, size_t(wholeLength_));
    whole_ = nullptr;
    wholeLength_ = 0;
}

void TOVFileBuffer::DeallocateFile() {
    // Range copies need the stream to write back, so they go first; the stream is destroyed before
    // the descriptor it uses is closed.
    if (stream_) UnmapAll();
    UnmapWhole();
    stream_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    fileName_.clear();
}
