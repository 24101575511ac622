// libFuzzer target: any bytes through the loading front end (detection picks the reader; BMP,
// GIF, JPEG, PNG, TIFF, WebP, HEIF, AVIF, JPEG XL and camera RAW). The first byte chooses: bits
// 0-1 the frame or page index, bit 2 native pixel formats, bit 3 a small desired size with
// embedded thumbnails allowed, bit 4 a frame cache read twice (the frame, then the next), as a
// playing view does, bit 5 the metadata panel's read of the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/builtin_codecs.h"
#include "codecs/gif_composer.h"
#include "codecs/jxl_reader.h"
#include "codecs/webp_reader.h"
#include "core/stream.h"
#include "image/ovanta_io.h"
#include "metadata/picture_metadata.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterBuiltInFileFormats(), true);
    (void)registered;
    if (size < 1) return 0;
    TOvantaIO io;
    const int index = data[0] & 3;
    io.Params().NativePixelFormat = data[0] & 4;
    if (data[0] & 8) {
        io.Params().SetDesiredSize(32, 32, true);
        io.Params().SetEmbeddedThumbnails(true);
    }
    const bool cached = data[0] & 16;
    if (cached) {
        io.Params().GIF_FrameCache = std::make_shared<TOVGifFrameCache>();
        io.Params().WEBP_FrameCache = std::make_shared<TOVWebPFrameCache>();
        io.Params().JXL_FrameCache = std::make_shared<TOVJxlFrameCache>();
    }
    if (data[0] & 32) (void)ReadPictureMetadata(data + 1, size - 1, {1, 1, {}});
    for (int step = 0; step < (cached ? 2 : 1); ++step) {
        io.Params().ImageIndex = index + step;
        TOVMemoryViewStream stream(data + 1, int64_t(size - 1));
        try {
            (void)io.LoadFromStream(stream);  // any outcome, as long as nothing breaks
        } catch (const EOVException&) {
            // The JPEG reader reports corrupt data by raising, as its callers expect.
        }
    }
    return 0;
}
