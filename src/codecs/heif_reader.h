#pragma once
// The HEIF/HEIC and AVIF reader: libheif decodes the primary image (or top-level image
// params.ImageIndex; params.ImageCount tells them) to blue, green, red rows and an alpha channel,
// turned and mirrored as the file's own transformations say (libheif applies them; the EXIF
// orientation, which only repeats them, is never applied again). With OTHER_GetThumbnail and a
// desired size, the smallest embedded thumbnail that covers the desired box is decoded instead;
// params keep the picture's own size. Reads through libheif's reader interface with its size
// limit set, and refuses sizes the file cannot hold. Failures end the load through
// progress.Fail ("HEIF: ..."); no exception leaves it. Any thread; one read per call.
class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The read procedure of the format table, for HEIF and AVIF alike.
void HeifReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool preview, TProgressRec& progress);
