/*
 * Narrows TIFF samples to 8 bits: NarrowableSamples says which depth and format pairs
 * NarrowSamples accepts, and NarrowSamples converts one row of them. Floating-point samples are
 * copied in the machine's byte order and mapped from 0..1 by FromUnit, with 16-bit halves widened
 * by HalfToFloat first. Unsigned 16- and 32-bit samples are read as whole words and 8-bit ones
 * copied. Other depths are unpacked most significant bit first by PackedSample, then scaled from
 * their full range. No state is shared between calls.
 */
#include "codecs/tiff_wide_samples.h"

#include <tiff.h>

#include <cmath>
#include <cstring>

namespace {

uint8_t FromUnit(double value) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 1) return 255;
    return uint8_t(std::lround(value * 255));
}

float HalfToFloat(uint16_t half) {
    // Exponent 0 is subnormal (mantissa × 2^-24); otherwise the hidden bit 0x400 is added, so
    // exponent 15 with mantissa 0 gives 1024 × 2^-10 = 1.0.
    const int exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    float magnitude;
    if (exponent == 0) magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) magnitude = mantissa ? NAN : INFINITY;
    else magnitude = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (half & 0x8000) ? -magnitude : magnitude;
}

// An unsigned sample of bits (at most 32) most significant bit first, starting at bit.
uint32_t PackedSample(const uint8_t* data, size_t bit, uint16_t bits) {
    uint64_t value = 0;
    size_t byte = bit / 8;
    const unsigned skip = unsigned(bit % 8);
    // Example: bit 4, 12 bits gives skip 4 and span 2; the two bytes need no shift, and the mask
    // keeps the low 12 bits.
    const unsigned span = (skip + bits + 7) / 8;  // at most 5 bytes
    for (unsigned i = 0; i < span; ++i) value = value << 8 | data[byte + i];
    value >>= span * 8 - skip - bits;
    return uint32_t(value & ((uint64_t(1) << bits) - 1));
}

}  // namespace

bool NarrowableSamples(uint16_t bits, uint16_t sampleFormat) {
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) return bits == 16 || bits == 32 || bits == 64;
    // 24-bit samples come in the machine's order, which the packed reading below does not take.
    return sampleFormat == SAMPLEFORMAT_UINT && bits >= 1 && bits <= 32 && bits != 24;
}

void NarrowSamples(const uint8_t* data, size_t count, uint16_t bits, uint16_t sampleFormat, uint8_t* out) {
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        for (size_t i = 0; i < count; ++i) {
            if (bits == 16) {
                uint16_t half;
                std::memcpy(&half, data + i * 2, 2);
                out[i] = FromUnit(HalfToFloat(half));
            } else if (bits == 32) {
                float value;
                std::memcpy(&value, data + i * 4, 4);
                out[i] = FromUnit(value);
            } else {
                double value;
                std::memcpy(&value, data + i * 8, 8);
                out[i] = FromUnit(value);
            }
        }
        return;
    }
    const uint64_t maximum = (uint64_t(1) << bits) - 1;
    // Rounds to the nearest step; for 12 bits, 2048 gives (2048 × 255 + 2047) / 4095 = 128. value
    // × 255 fits in 64 bits even for 32-bit samples.
    auto scale = [&](uint64_t value) { return uint8_t((value * 255 + maximum / 2) / maximum); };
    for (size_t i = 0; i < count; ++i) {
        if (bits == 16) {
            uint16_t value;
            std::memcpy(&value, data + i * 2, 2);
            out[i] = scale(value);
        } else if (bits == 32) {
            uint32_t value;
            std::memcpy(&value, data + i * 4, 4);
            out[i] = scale(value);
        } else if (bits == 8) {
            out[i] = data[i];
        } else {
            out[i] = scale(PackedSample(data, i * bits, bits));
        }
    }
}
