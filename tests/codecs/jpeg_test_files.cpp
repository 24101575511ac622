/*
 * Builds JPEG test inputs in memory with libjpeg's compressor, builds the EXIF payload of an APP1
 * segment, and decodes JPEG with libjpeg to give the reader tests a reference. MakeJpeg writes
 * each recipe marker after the file header and before the pixel rows, so an EXIF segment from
 * MakeExifSegment lands where a reader looks for it. The EXIF block is a little-endian TIFF
 * structure whose offsets are worked out before any byte is written. DecodeWithLibjpeg returns
 * packed rows in the colour space and reduction asked for.
 */
#include "jpeg_test_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Low byte first, matching the "II" byte order of the TIFF header below.
void Put16(TBytes& b, unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(TBytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites four bytes already written, used to link the first directory to the second once its
// offset is known.
void Patch32(TBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// One 12-byte directory entry: tag, type, count, then the value or an offset; a short value
// written as 32 bits lands in the first two bytes, where little-endian TIFF expects it.
void Entry(TBytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(b, tag), Put16(b, type), Put32(b, count), Put32(b, value);
}

}  // namespace

TBytes MakeJpeg(const TJpegRecipe& recipe) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = JDIMENSION(recipe.Width);
    c.image_height = JDIMENSION(recipe.Height);
    c.in_color_space = recipe.Input;
    // Gray takes one component and CMYK four; an unknown colour space takes the recipe's count,
    // and everything else three.
    c.input_components = recipe.Input == JCS_GRAYSCALE ? 1
                         : recipe.Input == JCS_CMYK    ? 4
                         : recipe.Input == JCS_UNKNOWN ? recipe.Components
                                                     : 3;
    jpeg_set_defaults(&c);
    // Otherwise jpeg_set_defaults has already chosen the stored colour space from the input.
    if (recipe.Stored != JCS_UNKNOWN || recipe.Input == JCS_UNKNOWN) jpeg_set_colorspace(&c, recipe.Stored);
    jpeg_set_quality(&c, recipe.Quality, TRUE);
    if (recipe.Progressive) jpeg_simple_progression(&c);
    // Set after the colour space because jpeg_set_colorspace resets the JFIF flag.
    c.write_JFIF_header = recipe.WriteJfif ? TRUE : FALSE;
    c.density_unit = UINT8(recipe.DensityUnit);
    c.X_density = UINT16(recipe.XDensity);
    c.Y_density = UINT16(recipe.YDensity);
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scan line,
    // after any JFIF header.
    for (const auto& [code, payload] : recipe.Markers)
        jpeg_write_marker(&c, code, payload.data(), unsigned(payload.size()));
    const int comps = c.input_components;
    TBytes row(size_t(recipe.Width) * comps);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < recipe.Width; ++x) {
            uint8_t* s = &row[size_t(x) * comps];
            if (recipe.Pixel) recipe.Pixel(x, y, s);
            else
                for (int k = 0; k < comps; ++k) s[k] = uint8_t((x * 255 / std::max(1, recipe.Width - 1) + k * 85 + y * 3) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied out before the compressor is destroyed, and the buffer from
    // jpeg_mem_dest is freed with free.
    TBytes bytes(out, out + outSize);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

TBytes MakeExifSegment(const TExifRecipe& recipe) {
    TBytes t = {'I', 'I', 42, 0};
    Put32(t, 8);
    const bool res = recipe.XResolution != 0;
    const bool dated = !recipe.DateTime.empty();
    const uint16_t count0 = uint16_t(1 + (res ? 3 : 0) + (dated ? 1 : 0));
    const size_t ifd0 = t.size();
    // Offsets count from the TIFF header, with the first directory at 8; with resolution and no
    // date there are 4 entries, so the directory ends at 8 + 2 + 48 + 4 = 62, the rationals take
    // 62 to 77, and a thumbnail directory starts at 78.
    const size_t ifd0End = ifd0 + 2 + count0 * 12 + 4;
    const size_t rationals = ifd0End;  // two rationals, 16 bytes
    const size_t dateAt = rationals + (res ? 16 : 0);  // "YYYY:MM:DD HH:MM:SS" and its zero byte
    const size_t ifd1 = dateAt + (dated ? 20 : 0);
    Put16(t, count0);
    Entry(t, 0x0112, 3, 1, uint32_t(recipe.Orientation));
    if (res) {
        Entry(t, 0x011A, 5, 1, uint32_t(rationals));
        Entry(t, 0x011B, 5, 1, uint32_t(rationals + 8));
        Entry(t, 0x0128, 3, 1, uint32_t(recipe.ResolutionUnit));
    }
    if (dated) Entry(t, 0x0132, 2, 20, uint32_t(dateAt));
    const size_t nextAt = t.size();
    // The next-directory pointer stays zero unless a thumbnail follows.
    Put32(t, 0);
    if (res) Put32(t, recipe.XResolution), Put32(t, 1), Put32(t, recipe.YResolution), Put32(t, 1);
    if (dated) {
        std::string text = recipe.DateTime;
        // The date field is exactly 20 bytes, padded with zero bytes or truncated to fit.
        text.resize(20, '\0');
        t.insert(t.end(), text.begin(), text.end());
    }
    if (!recipe.Thumbnail.empty()) {
        Patch32(t, nextAt, uint32_t(ifd1));
        Put16(t, 2);
        // The thumbnail's offset and length tags point at the bytes placed right after the second
        // directory's two entries and zero next pointer.
        const size_t data = ifd1 + 2 + 2 * 12 + 4;
        Entry(t, 0x0201, 4, 1, uint32_t(data));
        Entry(t, 0x0202, 4, 1, uint32_t(recipe.Thumbnail.size()));
        Put32(t, 0);
        t.insert(t.end(), recipe.Thumbnail.begin(), recipe.Thumbnail.end());
    }
    // The six-byte header is "Exif" and two zero bytes that come from the zero-filled buffer.
    TBytes segment(t.size() + 6, 0);
    std::memcpy(segment.data(), "Exif", 4);
    std::copy(t.begin(), t.end(), segment.begin() + 6);
    return segment;
}

// libjpeg's standard error handler ends the process on a corrupt file, so this decoder serves only
// for files made by MakeJpeg.
TDecoded DecodeWithLibjpeg(const TBytes& jpeg, J_COLOR_SPACE output, int scale) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = output;
    d.scale_num = 1;
    // Only 1 over scale is asked for, giving reductions by 2, 4 or 8.
    d.scale_denom = unsigned(scale);
    jpeg_start_decompress(&d);
    TDecoded r;
    r.Width = int(d.output_width), r.Height = int(d.output_height), r.Components = d.output_components;
    r.Pixels.resize(size_t(r.Width) * r.Height * r.Components);
    while (d.output_scanline < d.output_height) {
        // Rows are packed with no padding, width times components bytes apiece.
        JSAMPROW rows[1] = {&r.Pixels[size_t(d.output_scanline) * r.Width * r.Components]};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return r;
}
