#pragma once
// The camera RAW reader (DNG, CR2, CR3, NEF, ARW, ORF, RW2, RAF, PEF and the rest LibRaw knows):
// with a desired box that the embedded preview covers (thumbnails, the first screen), the
// preview is decoded, at libjpeg's reduced scale where that still covers the box; a full view
// takes the embedded preview when it is full size and otherwise LibRaw's default processing
// of the raw data, at half size where that covers the box. Either is turned by the file's
// orientation when params.RAW_EnableAdjustOrientation is set; params keep the picture's own size.
// LibRaw reads through the stream (buffered), never a copy of the file. Failures end the load
// through progress.Fail ("RAW: ..."); no exception leaves it. Any thread; one read per call.
class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The read procedure of the format table.
void RawReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
