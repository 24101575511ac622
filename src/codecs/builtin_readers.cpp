#include "codecs/builtin_readers.h"

#include "codecs/jpeg_reader.h"
#include "image/file_types.h"

TOVReaderTable BuiltinReaderTable() {
    TOVReaderTable table;
    table[ftJPEG] = JpegReadProc;
    return table;
}

void RegisterBuiltinReaders() { RegisterFileFormatTable(BuiltinReaderTable()); }
