#pragma once
// libtiff reading from a TOVStream (TIFFClientOpenExt), never through a file of its own: the
// stream's bytes from its position on are the TIFF file. libtiff reads them as one block in
// memory (the stream's own memory, else a copy): its path for files it cannot map misreads some
// uncompressed tiles. libtiff's errors and warnings come to this handle, never to the standard
// error; the first error is kept for the failure text. One thread at a time per handle.
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

class TOVStream;

class TOVTiffHandle {
public:
    // Opens the file at the stream's position; Tiff() is null when that fails (see Error()).
    explicit TOVTiffHandle(TOVStream& stream);
    ~TOVTiffHandle();
    TOVTiffHandle(const TOVTiffHandle&) = delete;
    TOVTiffHandle& operator=(const TOVTiffHandle&) = delete;

    TIFF* Tiff() const { return tiff_; }
    // The first error libtiff reported since the handle was made (empty when none).
    const std::string& Error() const { return error_; }
    // Bytes of the file (from the position the handle was made at).
    int64_t FileSize() const { return size_; }

private:
    static tmsize_t ReadProc(thandle_t self, void* buffer, tmsize_t size);
    static tmsize_t WriteProc(thandle_t, void*, tmsize_t);
    static toff_t SeekProc(thandle_t self, toff_t offset, int whence);
    static int CloseProc(thandle_t);
    static toff_t SizeProc(thandle_t self);
    static int MapProc(thandle_t, void**, toff_t*);
    static void UnmapProc(thandle_t, void*, toff_t);
    static int ErrorProc(TIFF*, void* self, const char* module, const char* format, va_list args);
    static int WarningProc(TIFF*, void*, const char*, const char*, va_list);

    TOVStream& stream_;
    int64_t base_ = 0, size_ = 0, position_ = 0;
    const uint8_t* block_ = nullptr;  // the file's bytes in memory
    std::string error_;
    TIFF* tiff_ = nullptr;
};
