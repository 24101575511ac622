#pragma once
// The TIFF reader: libtiff decodes page params.ImageIndex (params.ImageCount tells the pages)
// into blue, green, red rows and an alpha channel when the page has one. 8-bit RGB and gray
// strips are converted straight from libtiff's strips; gray, RGB and CMYK samples its RGBA reader
// refuses (12-bit and other odd depths, 16-bit CMYK, 32-bit integers, floating point) are read
// strip by strip or tile by tile and narrowed to 8 bits; every other layout libtiff knows
// (palette, YCbCr, 16-bit, tiles, separate planes) goes through its RGBA reader, band by band. A page whose declared size its data cannot hold is refused before anything is allocated.
// Failures end the load through progress.Fail ("TIFF: ..."); no exception leaves it.
// Any thread; one read per call.
class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The read procedure of the format table.
void TiffReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
