// libFuzzer target: the archive path parser on any text (no file look-ups).
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::string archive, inner;
    SplitArchivePath(path, false, archive, inner);
    IsArchivePath(path, true);
    IsInArchiveFolder(path, inner);
    return 0;
}
