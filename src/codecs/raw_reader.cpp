/*
 * Opens a camera RAW file with LibRaw over the caller's stream, records the upright picture size
 * in params, then fills the bitmap from the embedded preview or from LibRaw's processing of the
 * raw data. RawReadProc chooses between them: a preview that covers the asked box, or is near full
 * size when no box is asked, is decoded and turned here; otherwise DecodeRaw processes the raw
 * data, halved where that still covers the box, and LibRaw does the turn. LibRaw's progress
 * callback polls Aborting, and failures go through progress.Fail.
 */
#include "codecs/raw_reader.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "codecs/exif_orientation.h"
#include "codecs/jpeg_reader.h"
#include "codecs/libraw_stream.h"
#include "codecs/picture_limits.h"
#include "codecs/picture_rows.h"
#include "codecs/row_reducer.h"
#include "core/stream.h"
#include "image/embedded_thumbnail.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// LibRaw's raw plane and its four-colour image (16 bits each), its 8-bit output and the bitmap.
constexpr int64_t kBytesPerPixel = 20;
constexpr int64_t kBytesPerPixelHalf = 6;

// Lets the unique_ptr in DecodeRaw free LibRaw's processed image on every return.
struct TProcessedDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// LibRaw's turn codes as EXIF orientations.
int OrientationOfFlip(int flip) {
    switch (flip) {
    case 3: return 3;  // half a turn
    case 5: return 8;  // a quarter anticlockwise
    case 6: return 6;  // a quarter clockwise
    default: return 1;
    }
}

// A nonzero return asks LibRaw to stop, so a cancelled load ends inside unpack or processing; data
// is the TProgressRec given to set_progress_handler.
int CancelWhenAborting(void* data, LibRaw_progress, int, int) {
    return static_cast<TProgressRec*>(data)->Aborting() ? 1 : 0;
}

void FailWith(TProgressRec& progress, int code) {
    if (progress.Aborting()) return;  // cancelled: nothing to say
    const TOVErrorKind kind = code == LIBRAW_FILE_UNSUPPORTED           ? TOVErrorKind::Unsupported
                              : code == LIBRAW_UNSUFFICIENT_MEMORY       ? TOVErrorKind::OutOfMemory
                              : code == LIBRAW_IO_ERROR                  ? TOVErrorKind::InputOutput
                              : code == LIBRAW_TOO_BIG                   ? TOVErrorKind::TooLarge
                                                                         : TOVErrorKind::Damaged;
    progress.Fail(std::string("RAW: ") + libraw_strerror(code), kind);
}

// RGB or gray 8-bit rows into the bitmap.
bool CopyRows(const uint8_t* pixels, int width, int height, int colors, TOVBitmap& bitmap) {
    // The bitmap is always 24-bit; a one-colour source is written to all three channels.
    if (!bitmap.Allocate(width, height, ov24RGB)) return false;
    // Rows are packed with no padding: a 4000-pixel RGB row is 12000 bytes, so row y starts at
    // 12000 * y.
    const size_t stride = size_t(width) * size_t(colors);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + stride * size_t(y);
        uint8_t* bgr = bitmap.ScanLine(y);
        if (colors == 3) {
            RgbToBgr(row, bgr, width);
        } else {
            for (int x = 0; x < width; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = row[x];
        }
    }
    return true;
}

// The embedded preview: a JPEG (decoded at libjpeg's reduced scale where that covers the box,
// which is given upright while the preview is stored unturned) or 8-bit rows.
bool DecodePreview(const libraw_thumbnail_t& thumb, TOVBitmap& bitmap, TAskedBox box, bool quarterTurn,
                   TProgressRec& progress) {
    // The box comes upright while the preview is stored unturned, so for a quarter turn an asked
    // 300 x 200 becomes 200 x 300.
    if (quarterTurn) std::swap(box.Width, box.Height);
    if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP) {
        const int colors = thumb.tcolors == 1 ? 1 : 3;
        // The rows must fit in tlength: a 160 x 120 RGB preview needs 57600 bytes.
        if (int64_t(thumb.twidth) * thumb.theight * colors > int64_t(thumb.tlength)) return false;
        return CopyRows(reinterpret_cast<const uint8_t*>(thumb.thumb), thumb.twidth, thumb.theight, colors, bitmap);
    }
    TOVMemoryViewStream stream(thumb.thumb, int64_t(thumb.tlength));
    TIOParams jpeg;
    if (box.Width > 0) {
        jpeg.DesiredWidth = box.Width, jpeg.DesiredHeight = box.Height;
        jpeg.DesiredSizeSet = true;
        jpeg.JPEG_Scale = ioJPEG_AUTOCALC;
    }
    jpeg.JPEG_EnableAdjustOrientation = false;  // the raw file's own orientation is applied instead
    // JpegReadProc signals failure by throwing EOVJpegException; false then lets RawReadProc go on
    // to the raw data unless progress is aborting.
    try {
        JpegReadProc(stream, bitmap, jpeg, false, progress);
    } catch (const EOVJpegException&) {
        return false;  // the reason is in progress
    }
    return !progress.Aborting();
}

bool DecodeRaw(LibRaw& raw, bool half, bool turn, TOVBitmap& bitmap, TProgressRec& progress) {
    raw.imgdata.params.half_size = half ? 1 : 0;
    raw.imgdata.params.use_camera_wb = 1;  // as the camera saw it, where the file says
    // -1 lets LibRaw apply the file's own flip; 0 keeps the data as stored.
    raw.imgdata.params.user_flip = turn ? -1 : 0;
    int code = raw.unpack();
    if (code == LIBRAW_SUCCESS) code = raw.dcraw_process();
    if (code != LIBRAW_SUCCESS) {
        FailWith(progress, code);
        return false;
    }
    const std::unique_ptr<libraw_processed_image_t, TProcessedDeleter> image(raw.dcraw_make_mem_image(&code));
    if (!image) {
        FailWith(progress, code);
        return false;
    }
    // Only an 8-bit bitmap of one or three colours whose data_size holds every row is copied.
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1) ||
        int64_t(image->width) * image->height * image->colors > int64_t(image->data_size)) {
        progress.Fail("RAW: LibRaw gave no picture");
        return false;
    }
    if (!CopyRows(image->data, image->width, image->height, image->colors, bitmap)) {
        progress.Fail("RAW: not enough memory for the image", TOVErrorKind::OutOfMemory);
        return false;
    }
    return true;
}

}  // namespace

void RawReadProc(TOVStream& stream, TOVBitmap& bitmap, TIOParams& params, bool, TProgressRec& progress) {
    // Read before the size is recorded below, since SetWidth and SetHeight overwrite the desired
    // size.
    const TAskedBox box = AskedBox(params);
    std::unique_ptr<LibRaw> raw;
    try {
        raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    } catch (const std::bad_alloc&) {
        progress.Fail("RAW: not enough memory", TOVErrorKind::OutOfMemory);
        return;
    }
    TOVLibRawStream source(stream);
    if (!source.valid()) {
        progress.Fail("RAW: the file cannot be read", TOVErrorKind::InputOutput);
        return;
    }
    raw->set_progress_handler(CancelWhenAborting, &progress);
    if (const int code = raw->open_datastream(&source); code != LIBRAW_SUCCESS) {
        FailWith(progress, code);
        return;
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // The 4 bit of flip, set in codes 5 and 6, marks a quarter turn, so a 6000 x 4000 sensor image
    // with flip 6 is recorded as 4000 x 6000.
    const bool quarterTurn = (sizes.flip & 4) != 0;
    const int width = quarterTurn ? sizes.height : sizes.width, height = quarterTurn ? sizes.width : sizes.height;
    if (width <= 0 || height <= 0) {
        progress.Fail("RAW: the picture has no size");
        return;
    }
    // params describe the picture upright and as 8-bit RGB; only width and height change later, to
    // the size of the bitmap actually produced.
    params.ImageCount = 1;
    params.SetWidth(width);
    params.SetHeight(height);
    params.SourceWidth = width;
    params.SourceHeight = height;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    const int orientation = params.RAW_EnableAdjustOrientation ? OrientationOfFlip(sizes.flip) : 1;
    bitmap.RemoveAlphaChannel();  // left from an earlier use of the bitmap

    // The embedded preview serves a box it covers, and a full view when it is full size.
    const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
    if (raw->unpack_thumb() == LIBRAW_SUCCESS && thumb.thumb && thumb.tlength > 0 && thumb.twidth > 0 &&
        thumb.theight > 0 && (thumb.tformat == LIBRAW_THUMBNAIL_JPEG || thumb.tformat == LIBRAW_THUMBNAIL_BITMAP)) {
        const int longSide = std::max<int>(thumb.twidth, thumb.theight);
        // Without a box the preview's long side must be at least nine tenths of the picture's: a
        // 5400-pixel preview serves a 6000-pixel picture, as 54000 >= 54000.
        const bool serves = box.Width > 0 ? EmbeddedThumbnailCovers(thumb.twidth, thumb.theight, width, height, box.Width, box.Height)
                                          : int64_t(longSide) * 10 >= int64_t(std::max(width, height)) * 9;
        // Orientation 6 or 8 is a quarter turn, so DecodePreview swaps the box.
        if (serves && DecodePreview(thumb, bitmap, box, orientation >= 5, progress)) {
            if (orientation != 1) ApplyExifOrientation(bitmap, orientation);
            params.SetWidth(bitmap.Width());
            params.SetHeight(bitmap.Height());
            return;
        }
        if (progress.Aborting()) return;
    }
    if (progress.Aborting()) return;
    // Half size only when half of each side still covers the box: 6000 x 4000 for a 1600 x 1200
    // box halves to 3000 x 2000.
    const bool half = box.Width > 0 && width / 2 >= box.Width && height / 2 >= box.Height;
    // At half size the raw plane stays whole while the rest is a quarter.
    if (!FitsDecodeBudget(width, height, half ? kBytesPerPixelHalf : kBytesPerPixel)) {
        progress.Fail(TooLargeText(width, height), TOVErrorKind::TooLarge);
        return;
    }
    if (!DecodeRaw(*raw, half, orientation != 1, bitmap, progress)) return;
    params.SetWidth(bitmap.Width());
    params.SetHeight(bitmap.Height());
    // Progress reaches 100 only here; the preview path returns earlier without it.
    progress.Progress(100);
}
