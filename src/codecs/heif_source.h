#pragma once
// libheif's reader interface over a TOVStream: the stream's bytes from its position on are the
// file. libheif asks for exact reads; a short read fails. One thread at a time.
#include <libheif/heif.h>

#include <cstdint>

class TOVStream;

class TOVHeifSource {
public:
    explicit TOVHeifSource(TOVStream& stream);
    ~TOVHeifSource();
    TOVHeifSource(const TOVHeifSource&) = delete;
    TOVHeifSource& operator=(const TOVHeifSource&) = delete;

    static const heif_reader& Reader();
    int64_t FileSize() const { return size_; }

private:
    static int64_t Position(void* self);
    static int Read(void* data, size_t size, void* self);
    static int Seek(int64_t position, void* self);
    static heif_reader_grow_status WaitForFileSize(int64_t target, void* self);

    TOVStream& stream_;
    int64_t base_ = 0, size_ = 0, position_ = 0;
};
