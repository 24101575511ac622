#pragma once
// Samples that libtiff's RGBA reader refuses (12-bit and other odd depths, 16-bit CMYK, 32-bit
// integers, floating point) narrowed to 8 bits, as other viewers show them: an unsigned sample
// scaled from its full range, a floating-point sample from 0..1. Pure functions, any thread.
#include <cstddef>
#include <cstdint>

// Whether samples of this depth and TIFF sample format can be narrowed.
bool NarrowableSamples(uint16_t bits, uint16_t sampleFormat);

// count samples of a row, packed from the first bit of data (depths that are whole bytes in the
// machine's order, as libtiff hands them over; others most significant bit first), into out.
void NarrowSamples(const uint8_t* data, size_t count, uint16_t bits, uint16_t sampleFormat, uint8_t* out);
