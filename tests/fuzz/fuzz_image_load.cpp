// libFuzzer target: any bytes through the loading front end (detection picks the reader; BMP,
// GIF, JPEG, PNG), every frame index the first byte names, with and without native formats.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin_codecs.h"
#include "core/stream.h"
#include "image/ovanta_io.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterBuiltInFileFormats(), true);
    (void)registered;
    if (size < 1) return 0;
    TOvantaIO io;
    io.Params().ImageIndex = data[0] & 3;
    io.Params().NativePixelFormat = data[0] & 4;
    TOVMemoryViewStream stream(data + 1, int64_t(size - 1));
    try {
        io.LoadFromStream(stream);
    } catch (const EOVException&) {
        // The JPEG reader reports corrupt data by raising, as its callers expect.
    }
    return 0;
}
