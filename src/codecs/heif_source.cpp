/*
 * Presents a TOVStream to libheif through its reader interface, as a file that starts at the
 * stream's position at construction. Reads seek the stream to base_ plus the reader's own
 * position, so libheif's position lives in position_ alone. The destructor puts the stream back at
 * base_.
 */
#include "codecs/heif_source.h"

#include <algorithm>

#include "core/stream.h"

TOVHeifSource::TOVHeifSource(TOVStream& stream) : stream_(stream) {
    // Negative positions or sizes from the stream become 0.
    base_ = std::max<int64_t>(0, stream.Position());
    size_ = std::max<int64_t>(0, stream.Size() - base_);
}

TOVHeifSource::~TOVHeifSource() { stream_.Seek(base_, TSeekOrigin::soBeginning); }

const heif_reader& TOVHeifSource::Reader() {
    // The callbacks get the TOVHeifSource as their user-data pointer.
    static const heif_reader reader{1, Position, Read, Seek, WaitForFileSize};
    return reader;
}

int64_t TOVHeifSource::Position(void* self) { return static_cast<TOVHeifSource*>(self)->position_; }

int TOVHeifSource::Read(void* data, size_t size, void* self) {
    auto* s = static_cast<TOVHeifSource*>(self);
    if (size == 0) return 0;
    // Nonzero means failure to libheif; a read past the file's end fails whole, never partly.
    if (int64_t(size) > s->size_ - s->position_) return 1;
    // Seeks on every read, so the stream's own position need not match position_.
    if (s->stream_.Seek(s->base_ + s->position_, TSeekOrigin::soBeginning) < 0) return 1;
    if (!s->stream_.ReadExact(data, int64_t(size))) return 1;
    s->position_ += int64_t(size);
    return 0;
}

int TOVHeifSource::Seek(int64_t position, void* self) {
    auto* s = static_cast<TOVHeifSource*>(self);
    // Seeking exactly to the end is allowed.
    if (position < 0 || position > s->size_) return 1;
    s->position_ = position;
    return 0;
}

heif_reader_grow_status TOVHeifSource::WaitForFileSize(int64_t target, void* self) {
    return target <= static_cast<TOVHeifSource*>(self)->size_ ? heif_reader_grow_status_size_reached
                                                                : heif_reader_grow_status_size_beyond_eof;
}
