/*
 * Converts one row of pixels between formats, mostly through a three-byte-per-pixel ov24RGB row
 * whose bytes are blue, green, red. ConvertPixelRow tries a few direct 16-bit paths first.
 * Otherwise it makes one step when either side is ov24RGB, or two steps, ToBGR into the caller's
 * scratch and then FromBGR. TPaletteBuilder gathers up to 256 distinct colours from such rows and
 * turns them into a palette, or into a fixed colour grid once there are more.
 */
#include "image/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The value is clamped and then truncated, not rounded, so callers that want rounding round first.
uint8_t Clamp8(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

// The weights are in hundredths and the arithmetic is integer: with weights summing to 100, white
// (255, 255, 255) gives 255, and larger sums are clamped at 255.
uint8_t GrayOf(const TPixelConversion& c, uint8_t r, uint8_t g, uint8_t b) {
    return uint8_t(std::clamp((r * c.RedWeight + g * c.GreenWeight + b * c.BlueWeight) / 100, 0, 255));
}

// Equal bounds mean no range is set. Otherwise the value is stretched linearly with rounding: low
// 100 and high 200 turn 150 into floor(127.5 + 0.5) = 128.
uint8_t ApplyRange(const TPixelConversion& c, double v) {
    if (c.RangeHigh == c.RangeLow) return Clamp8(v);
    if (v <= c.RangeLow) return 0;
    if (v > c.RangeHigh) return 255;
    return Clamp8(std::floor((v - c.RangeLow) / (c.RangeHigh - c.RangeLow) * 255 + 0.5));
}

// sRGB byte to linear light and back, for the Lab conversion.
double Linear(uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
uint8_t Gamma(double l) {
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return Clamp8(std::round(s * 255));
}
// The CIE f function, with epsilon 216/24389 and kappa 24389/27.
double LabF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double LabFInv(double t) { return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) / (24389.0 / 27); }
// The D65 white point; its Y is 1, so y is not divided.
constexpr double kWhiteX = 0.95047, kWhiteZ = 1.08883;

void RgbToLab(uint8_t r, uint8_t g, uint8_t b, uint8_t* lab) {
    const double lr = Linear(r), lg = Linear(g), lb = Linear(b);
    const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / kWhiteX;
    const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
    const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / kWhiteZ;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    // L from 0 to 100 is scaled to 0 to 255, so white gives 255. The a and b values are offset by
    // 128 and clamped, so values beyond the byte range saturate.
    lab[0] = Clamp8(std::round((116 * fy - 16) * 255 / 100));
    lab[1] = Clamp8(std::round(500 * (fx - fy) + 128));
    lab[2] = Clamp8(std::round(200 * (fy - fz) + 128));
}

void LabToRgb(const uint8_t* lab, uint8_t* bgr) {
    // This undoes RgbToLab's byte encoding: the L byte goes back to 0 to 100, and a and b lose
    // their 128 offset.
    const double l = lab[0] * 100.0 / 255, a = lab[1] - 128.0, bb = lab[2] - 128.0;
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - bb / 200;
    const double x = LabFInv(fx) * kWhiteX, y = LabFInv(fy), z = LabFInv(fz) * kWhiteZ;
    const double lr = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double lg = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double lb = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    // Out-of-gamut linear values are clamped to [0, 1] before gamma, and the result is written
    // blue first.
    bgr[0] = Gamma(std::clamp(lb, 0.0, 1.0));
    bgr[1] = Gamma(std::clamp(lg, 0.0, 1.0));
    bgr[2] = Gamma(std::clamp(lr, 0.0, 1.0));
}

// The 16-bit values are little-endian.
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Any format to ov24RGB.
void ToBGR(const TPixelConversion& c, const uint8_t* s, uint8_t* d, int width) {
    switch (c.From) {
    case ov1g:
        for (int x = 0; x < width; ++x) {
            // Bits are packed most significant first: pixel 0 is bit 0x80 of byte 0. A set bit is
            // white.
            const uint8_t v = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
        }
        break;
    case ov8p: {
        static const std::vector<TRGB> none;
        // With no palette, or an index past its end, the pixel gets a value-initialized TRGB{}.
        const std::vector<TRGB>& pal = c.SourcePalette ? *c.SourcePalette : none;
        for (int x = 0; x < width; ++x) {
            const TRGB e = s[x] < pal.size() ? pal[s[x]] : TRGB{};
            d[3 * x] = e.b, d[3 * x + 1] = e.g, d[3 * x + 2] = e.r;
        }
        break;
    }
    case ov8g:
        for (int x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = ApplyRange(c, s[x]);
        break;
    case ov16g:
        for (int x = 0; x < width; ++x) {
            const uint16_t v = Load16(s + 2 * x);
            // Without a range, the high byte is kept: 0x1234 gives 0x12.
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = c.RangeHigh != c.RangeLow ? ApplyRange(c, v) : uint8_t(v >> 8);
        }
        break;
    case ov24RGB: std::memcpy(d, s, size_t(width) * 3); break;
    case ov32f:
        for (int x = 0; x < width; ++x) {
            float v;
            std::memcpy(&v, s + 4 * x, 4);
            // The float is taken as gray from 0 to 1: 0.5 gives round(127.5) = 128. NaN and
            // infinity give 0.
            const uint8_t g = std::isfinite(v) ? Clamp8(std::round(v * 255.0)) : 0;
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = g;
        }
        break;
    case ovCMYK:
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = s + 4 * x;
            // The fourth byte scales each of the other three, the first landing in red: 200 with a
            // fourth byte of 128 gives 100. This inverts FromBGR's ovCMYK case up to rounding.
            d[3 * x + 2] = uint8_t(p[0] * p[3] / 255);
            d[3 * x + 1] = uint8_t(p[1] * p[3] / 255);
            d[3 * x] = uint8_t(p[2] * p[3] / 255);
        }
        break;
    case ovRGB48:
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = s + 6 * x;
            d[3 * x + 2] = uint8_t(Load16(p) >> 8);
            d[3 * x + 1] = uint8_t(Load16(p + 2) >> 8);
            d[3 * x] = uint8_t(Load16(p + 4) >> 8);
        }
        break;
    case ovCIELab:
        for (int x = 0; x < width; ++x) LabToRgb(s + 3 * x, d + 3 * x);
        break;
    case ov32RGB:
        // The fourth byte is dropped.
        for (int x = 0; x < width; ++x) d[3 * x] = s[4 * x], d[3 * x + 1] = s[4 * x + 1], d[3 * x + 2] = s[4 * x + 2];
        break;
    case ovNull: break;
    }
}

// Squared RGB distance is used, and the first minimum wins. An exact match stops the search, and
// an empty palette answers index 0.
uint8_t NearestIndex(const std::vector<TRGB>& pal, uint8_t b, uint8_t g, uint8_t r) {
    int best = 0, bestDistance = 1 << 30;
    for (size_t i = 0; i < pal.size(); ++i) {
        const int db = pal[i].b - b, dg = pal[i].g - g, dr = pal[i].r - r;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) best = int(i), bestDistance = distance;
        if (distance == 0) break;
    }
    return uint8_t(best);
}

// ov24RGB to any format.
void FromBGR(const TPixelConversion& c, const uint8_t* s, uint8_t* d, int width) {
    switch (c.To) {
    case ov1g:
        // The row is zeroed first because set bits are ORed in. Gray of 128 or more becomes a set
        // bit.
        std::memset(d, 0, size_t((width + 7) / 8));
        for (int x = 0; x < width; ++x)
            if (GrayOf(c, s[3 * x + 2], s[3 * x + 1], s[3 * x]) >= 128) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        break;
    case ov8p: {
        static const std::vector<TRGB> none;
        const std::vector<TRGB>& pal = c.TargetPalette ? *c.TargetPalette : none;
        for (int x = 0; x < width; ++x) d[x] = NearestIndex(pal, s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        break;
    }
    case ov8g:
        for (int x = 0; x < width; ++x) d[x] = GrayOf(c, s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        break;
    case ov16g:
        for (int x = 0; x < width; ++x) {
            // The weights per thousand sum to 257000, so white gives 255 * 257000 / 1000 = 65535
            // exactly.
            const uint32_t v = (s[3 * x + 2] * 54484u + s[3 * x + 1] * 183241u + s[3 * x] * 19275u) / 1000u;
            Store16(d + 2 * x, std::min<uint32_t>(v, 65535));
        }
        break;
    case ov24RGB: std::memcpy(d, s, size_t(width) * 3); break;
    case ov32f:
        for (int x = 0; x < width; ++x) {
            const float v = GrayOf(c, s[3 * x + 2], s[3 * x + 1], s[3 * x]) / 255.0f;
            std::memcpy(d + 4 * x, &v, 4);
        }
        break;
    case ovCMYK:
        for (int x = 0; x < width; ++x) {
            const int b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
            // The brightest channel goes in the fourth byte, and each channel is stored relative
            // to it: r 100, g 50, b 0 give 255, 127, 0 with 100. Black gives 255, 255, 255 with 0.
            const int k = std::max({r, g, b});
            uint8_t* p = d + 4 * x;
            p[3] = uint8_t(k);
            if (k > 0) {
                p[0] = uint8_t(r * 255 / k), p[1] = uint8_t(g * 255 / k), p[2] = uint8_t(b * 255 / k);
            } else {
                p[0] = p[1] = p[2] = 255;
            }
        }
        break;
    case ovRGB48:
        for (int x = 0; x < width; ++x) {
            // Multiplying by 257 maps 0..255 onto 0..65535 exactly: 255 becomes 65535.
            Store16(d + 6 * x, s[3 * x + 2] * 257u);
            Store16(d + 6 * x + 2, s[3 * x + 1] * 257u);
            Store16(d + 6 * x + 4, s[3 * x] * 257u);
        }
        break;
    case ovCIELab:
        for (int x = 0; x < width; ++x) RgbToLab(s[3 * x + 2], s[3 * x + 1], s[3 * x], d + 3 * x);
        break;
    case ov32RGB:
        // The fourth byte is set to 255.
        for (int x = 0; x < width; ++x) d[4 * x] = s[3 * x], d[4 * x + 1] = s[3 * x + 1], d[4 * x + 2] = s[3 * x + 2], d[4 * x + 3] = 255;
        break;
    case ovNull: break;
    }
}

}  // namespace

void ConvertPixelRow(const TPixelConversion& c, const uint8_t* source, uint8_t* target, int width,
                     std::vector<uint8_t>& scratch) {
    // A row of zero or negative width is left untouched.
    if (width <= 0) return;
    // Direct paths where a detour through 8-bit RGB would lose precision.
    if (c.From == ov8g && c.To == ov16g) {
        for (int x = 0; x < width; ++x) Store16(target + 2 * x, source[x] * 257u);
        return;
    }
    if (c.From == ov16g && c.To == ov8g) {
        for (int x = 0; x < width; ++x) target[x] = uint8_t(Load16(source + 2 * x) >> 8);
        return;
    }
    if (c.From == ovRGB48 && c.To == ov16g) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = source + 6 * x;
            // The weights are in hundredths and sum to 100, so full white stays at 65535.
            const uint64_t v = (uint64_t(Load16(p)) * 21 + Load16(p + 2) * 71ull + Load16(p + 4) * 8ull) / 100;
            Store16(target + 2 * x, uint32_t(std::min<uint64_t>(v, 65535)));
        }
        return;
    }
    if (c.From == ov16g && c.To == ovRGB48) {
        for (int x = 0; x < width; ++x) {
            const uint16_t v = Load16(source + 2 * x);
            Store16(target + 6 * x, v), Store16(target + 6 * x + 2, v), Store16(target + 6 * x + 4, v);
        }
        return;
    }
    // When both sides are ov24RGB, FromBGR copies the row.
    if (c.From == ov24RGB) return FromBGR(c, source, target, width);
    if (c.To == ov24RGB) return ToBGR(c, source, target, width);
    // The caller's scratch buffer is resized to three bytes per pixel and can be reused across
    // rows.
    scratch.resize(size_t(width) * 3);
    ToBGR(c, source, scratch.data(), width);
    FromBGR(c, scratch.data(), target, width);
}

// Colours are packed as 24-bit values with the first byte lowest. The sorted vector makes
// lower_bound both the duplicate test and the insert position. A 257th distinct colour sets
// overflow_ for good, and later rows are ignored.
void TPaletteBuilder::AddRow(const uint8_t* bgr, int width) {
    if (overflow_) return;
    for (int x = 0; x < width; ++x) {
        const uint32_t v = uint32_t(bgr[3 * x]) | (uint32_t(bgr[3 * x + 1]) << 8) | (uint32_t(bgr[3 * x + 2]) << 16);
        auto it = std::lower_bound(colours_.begin(), colours_.end(), v);
        if (it != colours_.end() && *it == v) continue;
        if (colours_.size() == 256) {
            overflow_ = true;
            return;
        }
        colours_.insert(it, v);
    }
}

std::vector<TRGB> TPaletteBuilder::Palette() const {
    // With fewer than 256 colours, the unused entries stay value-initialized.
    std::vector<TRGB> palette(256);
    if (!overflow_) {
        for (size_t i = 0; i < colours_.size(); ++i)
            palette[i] = TRGB{uint8_t(colours_[i]), uint8_t(colours_[i] >> 8), uint8_t(colours_[i] >> 16)};
        return palette;
    }
    // On overflow the palette is a fixed grid: the first component has 4 levels from the low two
    // bits, and the other two have 8 levels each.
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGB{uint8_t((i & 3) * 255 / 3), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i >> 5) * 255 / 7)};
    return palette;
}
