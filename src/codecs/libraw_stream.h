#pragma once
// LibRaw's data stream interface over a TOVStream: the stream's bytes from its position on are
// the file. LibRaw reads its headers a byte at a time: the stream should be a buffered or a
// memory one. One thread at a time.
#include <libraw/libraw_datastream.h>

#include <cstdint>

class TOVStream;

class TOVLibRawStream : public LibRaw_abstract_datastream {
public:
    explicit TOVLibRawStream(TOVStream& stream);

    int valid() override { return size_ >= 0; }
    int read(void* target, size_t size, size_t count) override;
    int seek(INT64 offset, int whence) override;
    INT64 tell() override { return position_; }
    INT64 size() override { return size_; }
    int get_char() override;
    char* gets(char* line, int capacity) override;
    int scanf_one(const char* format, void* value) override;
    int eof() override { return position_ >= size_; }
    void* make_jas_stream() override { return nullptr; }

private:
    TOVStream& stream_;
    int64_t base_ = 0, size_ = -1, position_ = 0;
};
