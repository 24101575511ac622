#pragma once
// Whole-file reads for the readers whose libraries decode from memory. Any thread; one stream
// at a time.
#include <cstdint>
#include <vector>

class TOVStream;

// The stream's bytes from the current position on; the position is put back.
std::vector<uint8_t> ReadRest(TOVStream& stream);

// Whether the stream holds exactly these bytes from its position on (compared block by block,
// without keeping a copy); the position is put back.
bool SameBytes(TOVStream& stream, const std::vector<uint8_t>& known);
