// libFuzzer target: an archive in memory opened through our stream adapter by the plug-in's
// handler that the first byte names, listed item by item, and every item extracted (into memory,
// a few megabytes at most: decompression bombs are cut off by the progress answer).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "archive/seven_zip_library.h"
#include "core/stream.h"
#include "platform/error_texts.h"

namespace {
// Names choose the plug-in's handler; "a.tgz" goes to libarchive, and RAR data goes there too
// (Debian's plug-in has no RAR codec).
const char* const kNames[] = {"a.zip", "a.7z", "a.tar", "a.rar", "a.cab", "a.lzh", "a.iso", "a.chm", "a.gz", "a.bz2", "a.tgz"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = LoadArchivePlugIn(false, "/usr/lib/p7zip/7z.so");
    if (!loaded || size < 1) return 0;
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    auto stream = std::make_shared<TOVMemoryStream>();
    stream->Write(data + 1, int64_t(size - 1));
    stream->SetPosition(0);
    try {
        I7zArchiveReaderPtr reader = OpenArchiveReader(stream, "fuzz", false, ArchiveFormatForFile(name));
        const int32_t count = reader->ItemCount();
        for (int32_t i = 0; i < count; ++i) {
            reader->ItemPath(i);
            reader->ItemSize(i);
            reader->ItemEditDate(i);
            reader->ItemIsFolder(i);
            reader->ItemIsEncrypted(i);
        }
        uint64_t total = 0;
        reader->SetProgressHandler(nullptr, [&](void*, I7zArchiveReader&, bool isTotal, uint64_t value) -> int32_t {
            if (!isTotal) total = value;
            return total > (uint64_t(4) << 20) ? kOperationAborted : 0;  // stops past 4 MiB
        });
        reader->ExtractAll(false, nullptr, [](void*, I7zArchiveReader&, int32_t, std::shared_ptr<TOVStream>& out) {
            out = std::make_shared<TOVMemoryStream>();
            return 0;
        });
    } catch (const std::exception&) {
        // Refused input is the expected outcome for most of it.
    }
    return 0;
}
