/*
 * Builds a table that maps the GIF, JPEG and PNG kinds to their read procedures and registers it
 * with the format table.
 */
#include "codecs/builtin_readers.h"

#include "codecs/gif_composer.h"
#include "codecs/jpeg_reader.h"
#include "codecs/png_reader.h"
#include "image/file_types.h"

TOVReaderTable BuiltinReaderTable() {
    TOVReaderTable table;
    table[ftGIF] = GifReadProc;
    table[ftJPEG] = JpegReadProc;
    table[ftPNG] = PngReadProc;
    return table;
}

void RegisterBuiltinReaders() { RegisterFileFormatTable(BuiltinReaderTable()); }
