#pragma once
// The PNG reader: libpng decodes; this reader chooses the transformations for each colour type
// and bit depth, the pixel format, alpha and transparency, resolution and text. Failures end the
// load with Aborting; no exception leaves it. Any thread; one read per call.
class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

void ReadPng(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool headerOnly, TProgressRec& progress);

// The read procedure of the format table.
void PngReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
