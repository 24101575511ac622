#pragma once
// The reader of Windows and OS/2 bitmaps and of bare device-independent bitmaps. Runs in the
// loading thread; never raises: failures set Aborting.
#include <cstdint>
#include <memory>

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// Header kinds (BMP_HeaderKind) by the size of the info header.
enum : int32_t {
    bmpOther = 0,
    bmpWindows3 = 1,
    bmpOS2v1 = 2,
    bmpOS2v2 = 3,
    bmpBitFields = 4,
    bmpVersion4 = 5,
    bmpVersion5 = 6,
};

// byteLimit 0: to the end of the file. alphaMask receives an ov8g mask of the image size when
// the file has a meaningful alpha channel and ignoreAlpha is false.
void ReadBmp(TOVStream& stream, TOVBitmap& bitmap, int64_t byteLimit, bool ignoreAlpha,
             std::unique_ptr<TOVBitmap>& alphaMask, bool withoutFileHeader, bool headerOnly,
             TProgressRec& progress, TIOParams& params);

// The read procedure registered for the BMP kind: reads and puts the alpha mask in place.
void ReadBmpProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
