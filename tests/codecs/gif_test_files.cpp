/*
 * Builds GIF files byte by byte for tests. The free functions pack LZW codes at given widths and
 * produce a literal-only code stream. TGifWriter appends the header, screen descriptor and
 * optional global table when constructed, then each chained call appends one extension or image
 * block to the same buffer, in call order. Finish copies the buffer and can add the trailer.
 */
#include "gif_test_files.h"

#include <algorithm>

namespace {

// Writes v as two bytes, low byte first.
void Put16(TBytes& b, int v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }

// Smallest bit count, at least 1, whose power of two holds all entries: 3 entries give 2, 1 or 0
// entries give 1.
int TableBits(size_t entries) {
    int bits = 1;
    while ((size_t(1) << bits) < entries) ++bits;
    return bits;
}

void PutTable(TBytes& b, const std::vector<TGifColour>& table) {
    // Pads the table with black up to that power of two, e.g. 5 colours become 8 entries.
    const size_t entries = size_t(1) << TableBits(table.size());
    for (size_t i = 0; i < entries; ++i) {
        const TGifColour c = i < table.size() ? table[i] : TGifColour{0, 0, 0};
        b.push_back(c.r), b.push_back(c.g), b.push_back(c.b);
    }
}

}  // namespace

TBytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
    TBytes out;
    uint32_t buffer = 0;
    int bits = 0;
    for (const auto& [code, width] : codes) {
        // Codes are stacked above the bits still pending, and whole bytes leave from the low end.
        buffer |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            bits -= 8;
        }
    }
    // Flushes the last partial byte, with its unused high bits zero.
    if (bits) out.push_back(uint8_t(buffer));
    return out;
}

TBytes EncodeLiterals(const std::vector<uint8_t>& indices, int minCodeSize, bool leadingClear) {
    const int clear = 1 << minCodeSize, width = minCodeSize + 1;
    // After a clear the decoder adds an entry for every code but the first; the width grows
    // when the next free code reaches 2^width.
    const int perClear = (1 << width) - (clear + 2);
    std::vector<std::pair<int, int>> codes;
    if (leadingClear) codes.push_back({clear, width});
    int sinceClear = 0;
    for (uint8_t index : indices) {
        if (sinceClear == perClear) {
            codes.push_back({clear, width});
            sinceClear = 0;
        }
        codes.push_back({index, width});
        ++sinceClear;
    }
    // End-of-information code, always written at the fixed width.
    codes.push_back({clear + 1, width});
    return PackCodes(codes);
}

TGifWriter::TGifWriter(int screenWidth, int screenHeight, const std::vector<TGifColour>& globalTable,
                       int backgroundIndex, uint8_t aspect) {
    bytes_ = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(bytes_, screenWidth);
    Put16(bytes_, screenHeight);
    // Table-present bit, with the size field set to bits - 1 as the screen descriptor encodes it.
    const uint8_t flags = globalTable.empty() ? 0 : uint8_t(0x80 | (TableBits(globalTable.size()) - 1));
    bytes_.push_back(flags);
    bytes_.push_back(uint8_t(backgroundIndex));
    bytes_.push_back(aspect);
    if (!globalTable.empty()) PutTable(bytes_, globalTable);
}

TGifWriter& TGifWriter::Control(int disposal, int transparentIndex, int delay) {
    bytes_.insert(bytes_.end(), {'!', 0xF9, 4});
    // Disposal sits in bits 2 and up, and bit 0 flags transparency.
    bytes_.push_back(uint8_t(disposal << 2 | (transparentIndex >= 0 ? 1 : 0)));
    Put16(bytes_, delay);
    // With no transparency, a 0 byte fills the index slot.
    bytes_.push_back(uint8_t(std::max(0, transparentIndex)));
    bytes_.push_back(0);
    return *this;
}

TGifWriter& TGifWriter::Comment(const std::string& text) {
    // The text goes into one sub-block whose length byte is the text's size.
    bytes_.insert(bytes_.end(), {'!', 0xFE, uint8_t(text.size())});
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
}

TGifWriter& TGifWriter::Loop(int count, const char* identifier) {
    bytes_.insert(bytes_.end(), {'!', 0xFF, 11});
    bytes_.insert(bytes_.end(), identifier, identifier + 11);
    // Sub-block of 3 bytes: an id of 1, then the 16-bit count.
    bytes_.insert(bytes_.end(), {3, 1});
    Put16(bytes_, count);
    bytes_.push_back(0);
    return *this;
}

TGifWriter& TGifWriter::Frame(int left, int top, int width, int height, int minCodeSize, const TBytes& data,
                              const std::vector<TGifColour>& localTable, bool interlaced) {
    bytes_.push_back(',');
    Put16(bytes_, left), Put16(bytes_, top), Put16(bytes_, width), Put16(bytes_, height);
    uint8_t flags = interlaced ? 0x40 : 0;
    if (!localTable.empty()) flags |= uint8_t(0x80 | (TableBits(localTable.size()) - 1));
    bytes_.push_back(flags);
    if (!localTable.empty()) PutTable(bytes_, localTable);
    bytes_.push_back(uint8_t(minCodeSize));
    // Splits data into sub-blocks of at most 255 bytes, e.g. 600 bytes become 255, 255 and 90.
    // Empty data writes only the terminator.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        bytes_.push_back(uint8_t(n));
        bytes_.insert(bytes_.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    bytes_.push_back(0);
    return *this;
}

TGifWriter& TGifWriter::Indices(int left, int top, int width, int height, const std::vector<uint8_t>& indices,
                                int minCodeSize) {
    return Frame(left, top, width, height, minCodeSize, EncodeLiterals(indices, minCodeSize));
}

TBytes TGifWriter::Finish(bool trailer) {
    // Returns a copy, so the writer keeps its bytes and Finish can be called again.
    TBytes out = bytes_;
    if (trailer) out.push_back(';');
    return out;
}
