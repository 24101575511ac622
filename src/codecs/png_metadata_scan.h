#pragma once
// The walk over a PNG's chunks before decoding: EXIF (eXIf, raw profiles), XMP, the colour
// profile (iCCP) and the text chunks that libpng does not report. Any thread.
#include <cstdint>
#include <string>
#include <vector>

class TOVStream;
class TIOParams;

// Reads from the current position; the position is put back afterwards. Does nothing unless
// the stream starts with the PNG signature.
void ScanPngMetadata(TOVStream& stream, TIOParams& params);

// The bytes of a raw profile text ("\nexif\n  1234\n4578...") when its type is one of the
// accepted ones; false otherwise. type receives the trimmed type line.
bool DecodeRawProfile(const std::string& text, std::string& type, std::vector<uint8_t>& bytes);

// zlib data inflated, at most limit bytes; false when the data is damaged.
bool InflateBytes(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);
