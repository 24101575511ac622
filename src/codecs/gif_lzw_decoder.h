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

// data: the image's data sub-blocks joined; minCodeSize: 2..9. placed, when given, receives how
// many pixels of the frame were written (in reading order), also when the data turns unreadable.
TLzwResult DecodeLzwData(const uint8_t* data, size_t size, int minCodeSize, uint8_t* indices, int width, int height,
                         bool interlaced, int64_t* placed = nullptr);

// Reads the minimum code size and the data sub-blocks from the stream (in raw mode the size is 8
// and the data is the rest of the stream) and decodes them; answers how many pixels were placed.
// A code size outside 2..9, or data that places no pixel before it turns unreadable, put the
// stream back where it was, so the caller sees that nothing was consumed. Data that turns
// unreadable after some pixels keeps them: the rest of the frame is not reached. damaged, when
// given, tells whether the data turned unreadable.
int64_t DecodeLzw(TOVStream& stream, int height, int width, bool raw, uint8_t* indices, bool interlaced,
                  bool* damaged = nullptr);
