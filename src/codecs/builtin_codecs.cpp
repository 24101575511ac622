#include "codecs/builtin_codecs.h"

#include "codecs/bmp_reader.h"
#include "codecs/gif_composer.h"
#include "codecs/gif_reader.h"
#include "codecs/jpeg_reader.h"
#include "codecs/png_reader.h"
#include "image/builtin_file_formats.h"
#include "image/file_types.h"
#include "image/io_params.h"

void RegisterBuiltInFileFormats() {
    RegisterFileFormatTable({
        {ftBMP, ReadBmpProc},
        {ftGIF, GifReadProc},
        {ftJPEG, JpegReadProc},
        {ftPNG, PngReadProc},
    });
    // The frame count of an animation answers the image count of a GIF file.
    if (TOVFileFormatInfo* gif = FormatInfoOfType(ftGIF)) {
        gif->CountProc = [](TOVStream& stream) { return CountGifFrames(stream); };
        gif->FrameCacheProc = [](TIOParams& params) { params.GIF_FrameCache = std::make_shared<TOVGifFrameCache>(); };
    }
}
