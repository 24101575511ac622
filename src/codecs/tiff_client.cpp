#include "codecs/tiff_client.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/stream.h"

namespace {

// Largest single allocation libtiff may make for one file (a strip, a tile, a directory table).
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(512) << 20;

struct TOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

TOVTiffHandle::TOVTiffHandle(TOVStream& stream) : stream_(stream) {
    base_ = stream.Position();
    size_ = base_ < 0 ? 0 : std::max<int64_t>(0, stream.Size() - base_);
    if (base_ < 0) {
        error_ = "the stream cannot be read";
        return;
    }
    if (auto* memory = dynamic_cast<TOVMemoryStream*>(&stream)) {
        block_ = memory->Memory() + base_;
    } else if (auto* view = dynamic_cast<TOVMemoryViewStream*>(&stream)) {
        block_ = view->Data() + base_;
    }
    // Any other stream (a file) is read piece by piece where libtiff asks: a multi-page file of
    // hundreds of megabytes costs what its page needs, not its size.
    const std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) {
        error_ = "not enough memory";
        return;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorProc, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningProc, this);
    tiff_ = TIFFClientOpenExt("stream", "r", this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc, options.get());
}

TOVTiffHandle::~TOVTiffHandle() {
    if (tiff_) TIFFClose(tiff_);
    stream_.Seek(base_, TSeekOrigin::soBeginning);
}

tmsize_t TOVTiffHandle::ReadProc(thandle_t self, void* buffer, tmsize_t size) {
    auto* h = static_cast<TOVTiffHandle*>(self);
    if (size <= 0) return 0;
    if (h->block_) {
        const int64_t count = std::clamp<int64_t>(h->size_ - h->position_, 0, size);
        if (count > 0) std::memcpy(buffer, h->block_ + h->position_, size_t(count));
        h->position_ += count;
        return tmsize_t(count);
    }
    if (h->stream_.Seek(h->base_ + h->position_, TSeekOrigin::soBeginning) < 0) return 0;
    const int64_t got = h->stream_.Read(buffer, size);
    if (got > 0) h->position_ += got;
    return got < 0 ? 0 : tmsize_t(got);
}

tmsize_t TOVTiffHandle::WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t TOVTiffHandle::SeekProc(thandle_t self, toff_t offset, int whence) {
    auto* h = static_cast<TOVTiffHandle*>(self);
    int64_t target = 0;
    const int64_t delta = int64_t(offset);  // SEEK_CUR and SEEK_END pass negative steps as wrapped values
    switch (whence) {
    case SEEK_SET: target = delta; break;
    case SEEK_CUR: target = h->position_ + delta; break;
    case SEEK_END: target = h->size_ + delta; break;
    default: return toff_t(-1);
    }
    if (target < 0) return toff_t(-1);
    h->position_ = target;  // past the end is allowed; reads there return nothing
    return toff_t(target);
}

int TOVTiffHandle::CloseProc(thandle_t) { return 0; }

toff_t TOVTiffHandle::SizeProc(thandle_t self) { return toff_t(static_cast<TOVTiffHandle*>(self)->size_); }

int TOVTiffHandle::MapProc(thandle_t self, void** base, toff_t* size) {
    auto* h = static_cast<TOVTiffHandle*>(self);
    if (!h->block_ || h->size_ <= 0) return 0;
    *base = const_cast<uint8_t*>(h->block_);  // libtiff only reads through it ("r" mode)
    *size = toff_t(h->size_);
    return 1;
}

void TOVTiffHandle::UnmapProc(thandle_t, void*, toff_t) {}

int TOVTiffHandle::ErrorProc(TIFF*, void* self, const char*, const char* format, va_list args) {
    auto* h = static_cast<TOVTiffHandle*>(self);
    if (h && h->error_.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        h->error_ = text;
    }
    return 1;  // handled: nothing reaches the standard error
}

int TOVTiffHandle::WarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }
