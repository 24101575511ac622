/*
 * Gives the base stream Size and CopyTo on top of the derived Read, Write and Seek, which a
 * growable byte vector, a read-only view of borrowed memory and a POSIX descriptor each supply.
 * The two memory streams share ResolveSeek, so both accept any non-negative target, even past the
 * end, and refuse negative or overflowing ones without moving. The file stream retries interrupted
 * system calls and records errno for LastErrorCode.
 */
#include "core/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/exceptions.h"

// Measures by seeking to the end and back, so the position is unchanged afterwards.
int64_t TOVStream::Size() {
    const int64_t here = Position();
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

bool TOVStream::SetSize(int64_t) { return false; }

int64_t TOVStream::CopyTo(TOVStream& target, int64_t count) {
    std::vector<uint8_t> buffer(1 << 16);
    int64_t copied = 0;
    // A count of zero or below copies until Read returns nothing; with count 100000 the loop reads
    // 65536 bytes, then 34464.
    const bool all = count <= 0;
    while (all || copied < count) {
        const int64_t want = all ? int64_t(buffer.size()) : std::min<int64_t>(int64_t(buffer.size()), count - copied);
        const int64_t got = Read(buffer.data(), want);
        if (got <= 0) break;
        // A short write stops the copy and those bytes are not counted, so the result is what
        // fully reached the target.
        if (target.Write(buffer.data(), got) != got) break;
        copied += got;
    }
    return copied;
}

static int64_t ResolveSeek(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = position;
    else if (origin == TSeekOrigin::soEnd) base = size;
    // Checked before adding so base + offset cannot overflow; base is never negative, so a
    // negative offset needs only the below-zero test.
    if ((offset > 0 && base > INT64_MAX - offset)) return -1;
    const int64_t target = base + offset;
    return target < 0 ? -1 : target;
}

int64_t TOVMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= int64_t(bytes_.size())) return 0;
    const int64_t n = std::min<int64_t>(count, int64_t(bytes_.size()) - position_);
    std::memcpy(buffer, bytes_.data() + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TOVMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Past limit_ the whole write is refused and 0 returned, with no partial copy; writing after a
    // seek beyond the end fills the gap with zeros from resize.
    const int64_t end = position_ + count;
    if (end > limit_) return 0;
    if (end > int64_t(bytes_.size())) {
        // Capacity at least doubles, so repeated small appends stay amortised linear.
        if (bytes_.capacity() < size_t(end)) bytes_.reserve(std::max<size_t>(size_t(end), bytes_.capacity() * 2));
        bytes_.resize(size_t(end));
    }
    std::memcpy(bytes_.data() + position_, buffer, size_t(count));
    position_ = end;
    return count;
}

int64_t TOVMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t target = ResolveSeek(offset, origin, position_, int64_t(bytes_.size()));
    if (target >= 0) position_ = target;
    return target < 0 ? -1 : position_;
}

bool TOVMemoryStream::SetSize(int64_t size) {
    if (size < 0) return false;
    bytes_.resize(size_t(size));
    // Shrinking pulls the position back to the new end.
    position_ = std::min(position_, size);
    return true;
}

std::vector<uint8_t> TOVMemoryStream::TakeBytes() {
    position_ = 0;
    return std::exchange(bytes_, {});
}

int64_t TOVMemoryViewStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TOVMemoryViewStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t target = ResolveSeek(offset, origin, position_, size_);
    if (target >= 0) position_ = target;
    return target < 0 ? -1 : position_;
}

TOVFileStream::TOVFileStream(const std::string& path, TFileOpenMode mode) : path_(path) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileOpenMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileOpenMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileOpenMode::fmOpenReadWrite: flags |= O_RDWR; break;
    }
    // The 0644 mode applies only when O_CREAT makes the file; O_CLOEXEC keeps the descriptor out
    // of child processes.
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        const int error = errno;
        throw EOVException((mode == TFileOpenMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"") +
                           path + "\". " + std::strerror(error));
    }
    struct stat info {};
    // A folder can be opened read-only, so it is caught here and closed before throwing.
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EOVException("Cannot open file \"" + path + "\". It is a folder.");
    }
}

std::unique_ptr<TOVFileStream> TOVFileStream::Duplicate() const {
    // The copy refers to the same open file description, so a read or seek through either moves
    // both.
    const int copy = fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    return copy >= 0 ? std::make_unique<TOVFileStream>(copy, path_) : nullptr;
}

TOVFileStream::~TOVFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TOVFileStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (total < count) {
        // read may return fewer bytes than asked, so it loops; each call is capped at 1 GiB and
        // EINTR retries.
        const ssize_t n = ::read(fd_, out + total, size_t(std::min<int64_t>(count - total, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) lastError_ = errno;
        // Zero is end of file and a negative result an error; either ends the loop with the bytes
        // gathered so far.
        if (n <= 0) break;
        total += n;
    }
    return total;
}

int64_t TOVFileStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(fd_, in + total, size_t(std::min<int64_t>(count - total, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = n < 0 ? errno : ENOSPC;  // a write of nothing: the device took no more
            break;
        }
        total += n;
    }
    return total;
}

int64_t TOVFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(fd_, off_t(offset), whence);
    return result < 0 ? -1 : int64_t(result);
}

int64_t TOVFileStream::Size() {
    struct stat info {};
    // Taken from fstat, so unlike the base version it never moves the position.
    return ::fstat(fd_, &info) == 0 ? int64_t(info.st_size) : -1;
}

bool TOVFileStream::SetSize(int64_t size) { return size >= 0 && ::ftruncate(fd_, off_t(size)) == 0; }
