// libFuzzer target: format detection over any bytes.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin_codecs.h"
#include "core/stream.h"
#include "image/format_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterBuiltInFileFormats(), true);
    (void)registered;
    TOVMemoryViewStream stream(data, int64_t(size));
    DetectStreamFormat(stream);
    return 0;
}
