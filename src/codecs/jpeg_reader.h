#pragma once
// The JPEG reader: libjpeg decodes, this reader chooses the reduction scale, maps colour
// spaces to pixel formats, converts CMYK, takes resolution and orientation from JFIF and EXIF,
// returns the EXIF thumbnail when allowed, and reports progress. Any thread; one read per call.
#include <cstdint>

#include "platform/exceptions.h"

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// A fatal libjpeg error; Aborting is set before it is raised.
class EOVJpegException : public EOVException {
public:
    explicit EOVJpegException(const std::string& message) : EOVException(message) {}
};

struct TJpegReadOptions {
    bool NativePixelFormat = false;  // gray stays ov8g, CMYK stays ovCMYK
    int LinesToRead = -1;            // -1: all rows
    bool ScanICC = true;             // collect an embedded colour profile first
    bool InvertCMYK = false;         // invert CMYK samples before the conversion to RGB
    bool ReadMetadata = true;        // parse EXIF and XMP
    bool KeepRaw = false;            // leave samples in the file's colour order
    bool HeaderOnly = false;         // fill Params without decoding pixels
};

struct TFitSize {
    int Width = 0, Height = 0;
};

// The largest size of the image's proportions that fits the box (at least 1 by 1).
TFitSize FitInto(int width, int height, int boxWidth, int boxHeight);

// The reduction denominator (8, 4, 2 or 1) that still covers the desired box.
int ChooseJpegScale(int imageWidth, int imageHeight, int desiredWidth, int desiredHeight);

// Returns the number of rows decoded. Failures set Aborting; fatal libjpeg errors also raise
// EOVJpegException (after every libjpeg resource is released).
int ReadJpeg(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, TProgressRec& progress,
             const TJpegReadOptions& options);

// The read procedure of the format table, with the front end's options.
void JpegReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
