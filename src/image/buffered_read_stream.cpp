/*
 * Puts a block buffer in front of a seekable stream. Reads are served from the block that holds
 * the current position, and a miss refills the block from the source. Requests of at least one
 * block go straight to the source. The stream keeps its own position and seeks the source before
 * every source read, so Size may move the source in between.
 */
#include "image/buffered_read_stream.h"

#include <algorithm>
#include <cstring>

TOVBufferedReadStream::TOVBufferedReadStream(TOVStream& source, int64_t bufferSize)
    : source_(source), buffer_(size_t(bufferSize)), position_(source.Position()) {}

int64_t TOVBufferedReadStream::Read(void* buffer, int64_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            const int64_t n = std::min(count - done, bufferStart_ + bufferLength_ - position_);
            std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), size_t(n));
            done += n;
            position_ += n;
            continue;
        }
        // If the seek does not land on position_, the read ends short with what it has so far.
        if (source_.Seek(position_, TSeekOrigin::soBeginning) != position_) break;
        const int64_t left = count - done;
        if (left >= int64_t(buffer_.size())) {
            const int64_t n = source_.Read(out + done, left);
            if (n <= 0) break;
            done += n;
            position_ += n;
            continue;
        }
        bufferStart_ = position_;
        // A negative read result counts as zero bytes, which ends the loop.
        bufferLength_ = std::max<int64_t>(source_.Read(buffer_.data(), int64_t(buffer_.size())), 0);
        if (bufferLength_ == 0) break;
    }
    return done;
}

int64_t TOVBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : Size();
    // An offset that overflows or lands before 0 returns -1 and leaves the position unchanged. A
    // position past the end is accepted, and Read then returns 0.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

int64_t TOVBufferedReadStream::Size() {
    if (size_ < 0) {
        size_ = source_.Size();
        source_.Seek(position_, TSeekOrigin::soBeginning);
    }
    return size_;
}
