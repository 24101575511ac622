/*
 * Builds PNG files byte by byte for tests and decodes them with libpng for comparison. TPngWriter
 * accumulates everything in one buffer. The constructor writes the fixed leading bytes and the
 * IHDR chunk. Chunk and ImageData then append chunks in call order, and Finish optionally appends
 * IEND and returns the buffer. DecodeWithLibpng feeds a byte vector to libpng through a memory
 * read callback and collects the expanded rows into one BGRA buffer, throwing if libpng reports an
 * error.
 */
#include "png_test_files.h"

#include <cstring>
#include <csetjmp>
#include <stdexcept>

#include <png.h>
#include <zlib.h>

namespace {

// Appends v most significant byte first, so 0x01020304 becomes 01 02 03 04.
void Put32(TBytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

struct MemoryReader {
    const TBytes* bytes;
    size_t at = 0;
};

// libpng calls this for every read. A request past the end goes to png_error, which does not
// return but jumps to the setjmp in the calling helper.
void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->at + length > r->bytes->size()) png_error(png, "read past end");
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
}

}  // namespace

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

TBytes Deflate(const TBytes& bytes) {
    // compressBound gives the largest output compress2 can produce at level 9, and size is then
    // shrunk to the bytes actually written.
    uLongf size = compressBound(uLong(bytes.size()));
    TBytes packed(size);
    compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), 9);
    packed.resize(size);
    return packed;
}

TPngWriter::TPngWriter(int width, int height, int bitDepth, int colourType, int interlace) {
    bytes_ = {137, 80, 78, 71, 13, 10, 26, 10};
    TBytes ihdr;
    Put32(ihdr, uint32_t(width));
    Put32(ihdr, uint32_t(height));
    ihdr.push_back(uint8_t(bitDepth));
    ihdr.push_back(uint8_t(colourType));
    // These two bytes are the compression method and the filter method, both 0.
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(uint8_t(interlace));
    Chunk("IHDR", ihdr);
}

TPngWriter& TPngWriter::Chunk(const std::string& type, const TBytes& data) {
    Put32(bytes_, uint32_t(data.size()));
    TBytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    // The CRC covers the type and data bytes but not the length, as the PNG format requires.
    Put32(bytes_, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return *this;
}

TPngWriter& TPngWriter::ImageData(const TBytes& filteredRows, const TBytes& extraAfterRows) {
    TBytes all = filteredRows;
    all.insert(all.end(), extraAfterRows.begin(), extraAfterRows.end());
    return Chunk("IDAT", Deflate(all));
}

TBytes TPngWriter::Finish(bool withEnd) {
    if (withEnd) Chunk("IEND", {});
    return bytes_;
}

namespace {

// libpng jumps back here on an error: only trivially destructible locals.
bool ReferenceHeader(png_structp png, png_infop info, MemoryReader* reader, int* width, int* height) {
    // A nonzero return means png_error jumped back here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, reader, ReadFromMemory);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // All transformations must be registered before this call. png_set_interlace_handling lets
    // png_read_image return deinterlaced rows.
    png_read_update_info(png, info);
    *width = int(png_get_image_width(png, info));
    *height = int(png_get_image_height(png, info));
    return true;
}

bool ReferenceRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

TPngReference DecodeWithLibpng(const TBytes& bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&bytes};
    TPngReference r;
    bool ok = ReferenceHeader(png, info, &reader, &r.Width, &r.Height);
    if (ok) {
        // Four bytes per pixel after the filler; row y starts at y * Width * 4 in the one buffer.
        r.BGRA.resize(size_t(r.Width) * r.Height * 4);
        std::vector<png_bytep> rows(size_t(r.Height));
        for (int y = 0; y < r.Height; ++y) rows[size_t(y)] = &r.BGRA[size_t(y) * r.Width * 4];
        ok = ReferenceRows(png, rows.data());
    }
    // The libpng structures are freed on both paths before the error is thrown.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) throw std::runtime_error("libpng could not read the reference");
    return r;
}
