#pragma once
// Read-only buffering over another stream (64 KiB blocks), so that readers may ask for a few
// bytes at a time. Large reads go straight to the underlying stream. One thread at a time.
#include <vector>

#include "core/stream.h"

class TOVBufferedReadStream : public TOVStream {
public:
    explicit TOVBufferedReadStream(TOVStream& source, int64_t bufferSize = 65536);
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

private:
    TOVStream& source_;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;  // source position of buffer_[0]
    int64_t bufferLength_ = 0;
    int64_t position_;
    int64_t size_ = -1;
};
