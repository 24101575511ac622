/*
 * Reads the self-description of an ICC colour profile as UTF-8 text, checking each offset and
 * length against the buffer before touching it. The tag table is searched for the first 'desc'
 * entry; a version 2 text tag gives its counted ASCII bytes, and a version 4 multi-localised tag
 * gives its first record decoded from UTF-16. A malformed or out-of-range tag ends the search with
 * empty text rather than trying later entries.
 */
#include "metadata/icc_description.h"

#include <cstring>

namespace {

// Big-endian 32-bit read, the byte order of every ICC header and tag field.
uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Drops trailing NULs and spaces, then turns control bytes into spaces so the name shows on one
// line.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == 0 || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

// UTF-16 big-endian (the basic plane) as UTF-8.
std::string FromUtf16(const uint8_t* p, size_t units) {
    std::string text;
    for (size_t i = 0; i < units; ++i) {
        // Code units in the surrogate range match no branch and are skipped, so characters outside
        // the basic plane vanish from the text.
        const unsigned c = unsigned(p[2 * i]) << 8 | p[2 * i + 1];
        if (c < 0x80) text += char(c);
        else if (c < 0x800) text += char(0xC0 | c >> 6), text += char(0x80 | (c & 0x3F));
        else if (c < 0xD800 || c > 0xDFFF) text += char(0xE0 | c >> 12), text += char(0x80 | (c >> 6 & 0x3F)), text += char(0x80 | (c & 0x3F));
    }
    return text;
}

}  // namespace

std::string IccProfileDescription(const uint8_t* profile, size_t size) {
    // 132 bytes cover the 128-byte header plus the tag count; the signature must sit at offset 36.
    if (!profile || size < 132 || std::memcmp(profile + 36, "acsp", 4) != 0) return {};
    const uint32_t count = Big32(profile + 128);
    // Each table entry is 12 bytes (signature, offset, length); the loop stops at the last entry
    // that fits in size even when count claims more, and 64-bit arithmetic keeps the products from
    // wrapping.
    for (uint64_t i = 0; i < count && 132 + (i + 1) * 12 <= size; ++i) {
        const uint8_t* entry = profile + 132 + i * 12;
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const uint64_t offset = Big32(entry + 4), length = Big32(entry + 8);
        if (offset + length > size || length < 12) return {};
        const uint8_t* tag = profile + offset;
        if (std::memcmp(tag, "desc", 4) == 0) {  // version 2: a counted ASCII string
            const uint64_t chars = Big32(tag + 8);
            if (chars == 0 || 12 + chars > length) return {};
            return Trimmed(std::string(reinterpret_cast<const char*>(tag + 12), size_t(chars)));
        }
        if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {  // version 4: the first record
            const uint64_t records = Big32(tag + 8), recordSize = Big32(tag + 12);
            if (records == 0 || recordSize < 12) return {};
            // The first record's length sits at 20 and its offset at 24, counted from the tag's
            // start; halving the byte length gives UTF-16 units.
            const uint64_t bytes = Big32(tag + 20), start = Big32(tag + 24);
            if (start + bytes > length) return {};
            return Trimmed(FromUtf16(tag + start, size_t(bytes / 2)));
        }
        return {};
    }
    return {};
}
