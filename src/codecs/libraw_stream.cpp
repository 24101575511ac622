/*
 * Presents the bytes of a TOVStream, from its position at construction onward, as the whole file
 * LibRaw reads. Every offset LibRaw sees is relative to that base. Each read seeks the underlying
 * stream to base plus the kept position before reading, so other users may move the stream in
 * between calls. Reads never pass the size taken at construction.
 */
#include "codecs/libraw_stream.h"

#include <algorithm>
#include <cstdio>

#include "core/stream.h"

TOVLibRawStream::TOVLibRawStream(TOVStream& stream) : stream_(stream) {
    base_ = stream.Position();
    const int64_t total = stream.Size();
    // A stream whose position or size is negative, or whose size is below its position, gets -1,
    // which valid() then reports as not valid.
    size_ = base_ >= 0 && total >= base_ ? total - base_ : -1;
}

int TOVLibRawStream::read(void* target, size_t size, size_t count) {
    if (size == 0 || count == 0 || position_ >= size_) return 0;
    // The request is clipped at the end. A partial item's bytes still advance position_, but only
    // whole items are counted, as fread does.
    const int64_t wanted = int64_t(std::min<uint64_t>(uint64_t(size) * count, uint64_t(size_ - position_)));
    if (stream_.Seek(base_ + position_, TSeekOrigin::soBeginning) < 0) return 0;
    const int64_t got = std::max<int64_t>(0, stream_.Read(target, wanted));
    position_ += got;
    return int(got / int64_t(size));
}

int TOVLibRawStream::seek(INT64 offset, int whence) {
    int64_t target = offset;
    if (whence == SEEK_CUR) target += position_;
    else if (whence == SEEK_END) target += size_;
    if (target < 0) return -1;
    // A target past the end is clamped to size_. Any whence other than SEEK_CUR and SEEK_END
    // counts from the start.
    position_ = std::min<int64_t>(target, size_);
    return 0;
}

int TOVLibRawStream::get_char() {
    uint8_t c = 0;
    return read(&c, 1, 1) == 1 ? c : -1;
}

// As fgets: up to capacity - 1 bytes, through the first newline.
char* TOVLibRawStream::gets(char* line, int capacity) {
    if (capacity <= 0) return nullptr;
    int n = 0;
    while (n < capacity - 1) {
        const int c = get_char();
        if (c < 0) break;
        line[n++] = char(c);
        if (c == '\n') break;
    }
    line[n] = 0;
    return n ? line : nullptr;
}

// One number as LibRaw's own streams read it: leading blanks skipped, then up to 24 characters.
int TOVLibRawStream::scanf_one(const char* format, void* value) {
    char text[25] = {};
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    // The character that ends the token is consumed: for "  42 x" the text is "42" and the next
    // read starts at "x".
    int n = 0;
    while (c >= 0 && n < 24 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0) {
        text[n++] = char(c);
        c = get_char();
    }
    // Reaching the end with no token answers -1, as EOF.
    if (n == 0) return -1;
    return std::sscanf(text, format, value);
}
