/*
 * Reads a few EXIF facts from the TIFF structure inside an EXIF block. TiffView applies the
 * block's byte order and bounds-checks every read, so offsets past the end give 0 or empty text
 * instead of reads beyond the data. ParseExifFacts walks directory 0, then directory 1 (or
 * directory 0 again) for the thumbnail, then the Exif directory and its interoperability
 * directory. Each of these is found through an offset read in the directory before it.
 * TakeExifFacts runs the parse and, only when it succeeds, copies the block and the facts into the
 * I/O parameters.
 */
#include "codecs/exif_reader.h"

#include "image/io_params.h"

namespace {

// Tag numbers as stored in directory entries. Each entry is 12 bytes: tag (2), type (2), count
// (4), then the value itself or an offset to it (4).
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagDateTime = 0x0132;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagInteropIfd = 0xA005;
constexpr uint16_t kTagInteropIndex = 0x0001;

// Entry type codes as they appear at entry+2; Number reads any other type as 0.
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

class TiffView {
public:
    TiffView(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

    // Written as count <= size_ - offset so that offset + count cannot overflow; e.g. size 100,
    // offset 98, count 4 fails because 4 > 2.
    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    uint16_t U16(size_t offset) const {
        if (!Has(offset, 2)) return 0;
        const uint8_t* p = data_ + offset;
        // Example: the bytes 0x12 0x01 read little-endian give 0x0112, the orientation tag.
        return big_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t offset) const {
        if (!Has(offset, 4)) return 0;
        const uint8_t* p = data_ + offset;
        return big_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    const uint8_t* Bytes(size_t offset) const { return data_ + offset; }

    // An ASCII entry's text up to its first zero byte; empty when it is no text or out of bounds.
    std::string Text(size_t entry) const {
        if (U16(entry + 2) != kTypeAscii) return {};
        const size_t count = U32(entry + 4);
        // Up to four bytes of text sit inside the entry's value field; longer text lies at the
        // offset stored there.
        const size_t at = count <= 4 ? entry + 8 : U32(entry + 8);
        if (!Has(at, count)) return {};
        std::string text(reinterpret_cast<const char*>(data_ + at), count);
        // The text is cut at its first zero byte, which drops the terminator and anything after
        // it.
        return text.substr(0, text.find('\0'));
    }

    // A directory entry's value as a number (short, long or the first rational).
    double Number(size_t entry) const {
        const uint16_t type = U16(entry + 2);
        // Short and long values sit in the entry's value field; a short occupies its first two
        // bytes.
        if (type == kTypeShort) return U16(entry + 8);
        if (type == kTypeLong) return U32(entry + 8);
        if (type == kTypeRational) {
            // A rational is two longs at the stored offset; e.g. 72 and 1 give 72.0, while a zero
            // denominator or a pair past the end gives 0.
            const size_t at = U32(entry + 8);
            const uint32_t den = U32(at + 4);
            return Has(at, 8) && den ? double(U32(at)) / den : 0;
        }
        return 0;
    }

    // Calls visit(tag, entryOffset) for every entry of the directory at offset; answers the
    // offset of the next directory (0 when none or unreadable).
    template <class Visit>
    uint32_t Walk(uint32_t offset, Visit visit) const {
        if (!Has(offset, 2)) return 0;
        const size_t count = U16(offset);
        // The entries and the four-byte next-directory offset must all fit before any entry is
        // visited, so visit can read the 12 bytes of its entry without further checks.
        if (!Has(offset + 2, count * 12 + 4)) return 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = offset + 2 + i * 12;
            visit(U16(entry), entry);
        }
        return U32(offset + 2 + count * 12);
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

}  // namespace

bool ParseExifFacts(const uint8_t* tiff, size_t size, TExifFacts& facts) {
    // Eight bytes hold the byte-order mark, the value 42 and the offset of directory 0; nothing in
    // facts is written until these checks pass.
    if (size < 8) return false;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42) big = true;
    else return false;
    const TiffView view(tiff, size, big);

    uint32_t exifIfd = 0;
    size_t thumbOffset = 0, thumbLength = 0;
    auto thumbnailTags = [&](uint16_t tag, size_t entry) {
        if (tag == kTagThumbnailOffset) thumbOffset = size_t(view.Number(entry));
        else if (tag == kTagThumbnailLength) thumbLength = size_t(view.Number(entry));
    };
    const uint32_t ifd0 = view.U32(4);
    const uint32_t ifd1 = view.Walk(ifd0, [&](uint16_t tag, size_t entry) {
        switch (tag) {
        case kTagOrientation: facts.Orientation = int(view.Number(entry)); break;
        case kTagXResolution: facts.XResolution = view.Number(entry); break;
        case kTagYResolution: facts.YResolution = view.Number(entry); break;
        case kTagResolutionUnit: facts.ResolutionUnit = int(view.Number(entry)); break;
        // The Exif directory is only noted here; it is walked after directory 0 is done.
        case kTagExifIfd: exifIfd = view.U32(entry + 8); break;
        // DateTime fills DateTimeOriginal first; a non-empty DateTimeOriginal from the Exif
        // directory replaces it below.
        case kTagDateTime: facts.DateTimeOriginal = view.Text(entry); break;
        default: break;
        }
    });
    // The thumbnail is described by directory 1, or by directory 0 when there is only one.
    if (ifd1 != 0 && ifd1 != ifd0) view.Walk(ifd1, thumbnailTags);
    else view.Walk(ifd0, thumbnailTags);
    // The thumbnail is recorded only when its whole range lies inside the block; otherwise both
    // fields keep their default of 0.
    if (thumbLength > 0 && view.Has(thumbOffset, thumbLength)) {
        facts.ThumbnailOffset = thumbOffset;
        facts.ThumbnailLength = thumbLength;
    }

    uint32_t interopIfd = 0;
    if (exifIfd) view.Walk(exifIfd, [&](uint16_t tag, size_t entry) {
        if (tag == kTagInteropIfd) interopIfd = view.U32(entry + 8);
        if (tag == kTagDateTimeOriginal) {
            std::string original = view.Text(entry);
            if (!original.empty()) facts.DateTimeOriginal = std::move(original);
        }
    });
    if (interopIfd) view.Walk(interopIfd, [&](uint16_t tag, size_t entry) {
        // Four ASCII bytes fit in the entry itself ("R98", "R03", "THM").
        if (tag == kTagInteropIndex && view.U32(entry + 4) <= 4) {
            // Walk has already checked the entry's 12 bytes, so the four value bytes at entry+8
            // are in bounds. The loop stops at the first zero and appends to any index already in
            // facts.
            const uint8_t* p = view.Bytes(entry + 8);
            for (int i = 0; i < 4 && p[i]; ++i) facts.InteropIndex += char(p[i]);
        }
    });
    return true;
}

bool TakeExifFacts(const uint8_t* tiff, size_t size, TIOParams& params, TExifFacts& facts) {
    // When the block is not a TIFF structure, params is left untouched.
    if (!ParseExifFacts(tiff, size, facts)) return false;
    // The whole block is kept, not only the facts read from it.
    params.EXIF_Data.assign(tiff, tiff + size);
    params.EXIF_HasEXIFData = true;
    params.EXIF_Orientation = facts.Orientation;
    params.EXIF_XResolution = facts.XResolution;
    params.EXIF_YResolution = facts.YResolution;
    params.EXIF_ResolutionUnit = facts.ResolutionUnit;
    params.EXIF_InteropIndex = facts.InteropIndex;
    params.EXIF_DateTimeOriginal = facts.DateTimeOriginal;
    return true;
}
