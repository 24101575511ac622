#pragma once
// The TIFF reader: libtiff decodes page params.ImageIndex (params.ImageCount tells the pages)
// into blue, green, red rows and an alpha channel when the page has one. 8-bit RGB and gray
// strips are converted straight from libtiff's strips; every other layout libtiff knows (any
// bit depth, palette, CMYK, YCbCr, tiles, separate planes) goes through its RGBA reader, band by
// band. A page whose declared size its data cannot hold is refused before anything is allocated.
// Failures end the load through progress.Fail ("TIFF: ..."); no exception leaves it.
// Any thread; one read per call.
class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The read procedure of the format table.
void TiffReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
