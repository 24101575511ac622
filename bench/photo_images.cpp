/*
 * Builds and decodes the benchmarks' test JPEGs with libjpeg. NextRandom is a linear congruential
 * step whose seed the caller owns. PhotoRow uses it to add small noise to three colour gradients
 * along a row, and MakePhotoJpeg compresses such rows one scanline at a time into memory.
 * DecodeJpegBare reads the header first, so that the caller's scaleFor can choose the reduction
 * from the full size, then decodes every row into the caller's buffer.
 */
#include "photo_images.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// Updates the seed in place, with the product wrapping modulo 2^32. Seed 7 becomes 7 * 1664525 +
// 1013904223 = 1025555898.
uint32_t NextRandom(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }

// The top bits of each random value add 0-7 to red, 0-15 to green, 0-7 to blue and take 0-3 from
// alpha. The uint8_t casts wrap the gradients, so red returns to 0 where x + y reaches 7168.
void PhotoRow(int y, uint8_t* rgb, int width, int channels, uint32_t& seed) {
    for (int x = 0; x < width; ++x) {
        const uint32_t r = NextRandom(seed);
        uint8_t* p = rgb + size_t(x) * channels;
        p[0] = uint8_t((x + y) / 28 + (r >> 29));
        p[1] = uint8_t(y / 12 + (r >> 28));
        p[2] = uint8_t(x / 16 + (r >> 27 & 7));
        if (channels == 4) p[3] = uint8_t(255 - (x / 20 + (r >> 30)));
    }
}

TDecodedSize DecodeJpegBare(const TBytes& jpeg, const std::function<int(int width, int height)>& scaleFor,
                            std::vector<uint8_t>& pixels) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    // image_width and image_height are known once the header is read, so scaleFor sees the full
    // size.
    d.scale_denom = unsigned(scaleFor(int(d.image_width), int(d.image_height)));
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    // Three bytes a pixel in the output colour space, so a row is output_width * 3 bytes.
    const size_t stride = size_t(d.output_width) * 3;
    pixels.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        // Each scanline is decoded straight into its own place in the buffer.
        JSAMPROW rows[1] = {&pixels[stride * d.output_scanline]};
        jpeg_read_scanlines(&d, rows, 1);
    }
    // The size is read before finish and destroy release the decompressor.
    const TDecodedSize size{int(d.output_width), int(d.output_height)};
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return size;
}

TBytes MakePhotoJpeg(int width, int height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates out and grows it while compressing. Its bytes are copied into result, and
    // the buffer is then released with free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width), c.image_height = JDIMENSION(height);
    c.input_components = 3, c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    // A fixed seed, so equal sizes always give the same pixels and the same bytes.
    uint32_t seed = 7;
    while (c.next_scanline < c.image_height) {
        PhotoRow(int(c.next_scanline), row.data(), width, 3, seed);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    TBytes result(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return result;
}
