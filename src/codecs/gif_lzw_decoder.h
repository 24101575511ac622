#pragma once
// The GIF variant of LZW: codes of 3 to 12 bits, least significant bit first, with clear and end
// codes and deferred clears; pixels go straight into a width x height buffer of indices, row by
// row or in the four interlace passes. Any thread.
#include <cstddef>
#include <cstdint>

class TOVStream;

enum class TLzwResult {
    Decoded,     // as far as the data went; rows it did not reach are left as they were
    Unreadable,  // a code the table cannot have, or a clear code followed by an end code before more data
};

// data: the image's data sub-blocks joined; minCodeSize: 2..9.
TLzwResult DecodeLzwData(const uint8_t* data, size_t size, int minCodeSize, uint8_t* indices, int width, int height,
                         bool interlaced);

// Reads the minimum code size and the data sub-blocks from the stream (in raw mode the size is 8
// and the data is the rest of the stream) and decodes them. A code size outside 2..9 or
// unreadable data put the stream back where it was, so the caller sees that nothing was consumed.
void DecodeLzw(TOVStream& stream, int height, int width, bool raw, uint8_t* indices, bool interlaced);
