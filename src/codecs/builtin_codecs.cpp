/*
 * Fills the format table with the reader for each built-in kind, with HEIF and AVIF sharing one
 * reader. It then gives the GIF, WebP and JPEG XL entries a frame counter and a frame-cache
 * factory. Each factory puts a new, empty cache of its kind into the params it is given, replacing
 * any earlier one. A kind that the table cannot find is skipped.
 */
#include "codecs/builtin_codecs.h"

#include "codecs/bmp_reader.h"
#include "codecs/gif_composer.h"
#include "codecs/gif_reader.h"
#include "codecs/heif_reader.h"
#include "codecs/jpeg_reader.h"
#include "codecs/jxl_reader.h"
#include "codecs/png_reader.h"
#include "codecs/raw_reader.h"
#include "codecs/tiff_reader.h"
#include "codecs/webp_reader.h"
#include "image/builtin_file_formats.h"
#include "image/file_types.h"
#include "image/io_params.h"

void RegisterBuiltInFileFormats() {
    RegisterFileFormatTable({
        {ftBMP, ReadBmpProc},
        {ftGIF, GifReadProc},
        {ftJPEG, JpegReadProc},
        {ftPNG, PngReadProc},
        {ftTIFF, TiffReadProc},
        {ftWEBP, WebpReadProc},
        {ftHEIF, HeifReadProc},
        {ftAVIF, HeifReadProc},
        {ftJXL, JxlReadProc},
        {ftRAW, RawReadProc},
    });
    // The frame count of an animation answers the image count of a GIF or WebP file; a playing
    // view keeps the last composed frame in a cache of the format's own kind.
    if (TOVFileFormatInfo* gif = FormatInfoOfType(ftGIF)) {
        gif->CountProc = [](TOVStream& stream) { return CountGifFrames(stream); };
        gif->FrameCacheProc = [](TIOParams& params) { params.GIF_FrameCache = std::make_shared<TOVGifFrameCache>(); };
    }
    if (TOVFileFormatInfo* webp = FormatInfoOfType(ftWEBP)) {
        webp->CountProc = [](TOVStream& stream) { return CountWebpFrames(stream); };
        webp->FrameCacheProc = [](TIOParams& params) { params.WEBP_FrameCache = std::make_shared<TOVWebPFrameCache>(); };
    }
    // JPEG XL animations get the same pair of hooks as GIF and WebP.
    if (TOVFileFormatInfo* jxl = FormatInfoOfType(ftJXL)) {
        jxl->CountProc = [](TOVStream& stream) { return CountJxlFrames(stream); };
        jxl->FrameCacheProc = [](TIOParams& params) { params.JXL_FrameCache = std::make_shared<TOVJxlFrameCache>(); };
    }
}
