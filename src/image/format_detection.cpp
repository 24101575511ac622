/*
 * Decides a file's kind from its leading bytes, from its extension or from both, and counts the
 * pictures inside it. DetectAt runs an ordered chain of signature tests through TPeek, which reads
 * at offsets from one starting position and seeks back there after every read. The first test that
 * matches wins, so specific signatures must stay ahead of loose ones. After the built-in tests it
 * asks each registered format's TestProc, then tries the raw, PDF, SVG and archive checks.
 * DetectStreamFormat restores the position and turns read failures into 0, and DetectFileFormat
 * weighs that content kind against the extension's entry in the format list according to a mode.
 */
#include "image/format_detection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "image/builtin_file_formats.h"
#include "image/file_types.h"
#include "platform/file_operations.h"

namespace {

// Bytes of the stream from the remembered start; fewer when the stream is shorter.
class TPeek {
public:
    // start is the absolute stream position from which every offset is measured.
    TPeek(TOVStream& stream, int64_t start) : stream_(stream), start_(start) {}
    std::vector<uint8_t> Bytes(int64_t offset, int64_t count) {
        // A negative count yields an empty vector, and so does a failed seek. The result is shrunk
        // to the bytes actually read, so callers must check its size rather than trust count.
        std::vector<uint8_t> out(size_t(std::max<int64_t>(count, 0)));
        int64_t got = 0;
        if (count > 0 && stream_.Seek(start_ + offset, TSeekOrigin::soBeginning) == start_ + offset)
            got = std::max<int64_t>(stream_.Read(out.data(), count), 0);
        // Seeking back after every read lets the tests run in any order and leaves the stream
        // where detection began.
        stream_.Seek(start_, TSeekOrigin::soBeginning);
        out.resize(size_t(got));
        return out;
    }
    // The first bytes read as text up to the first zero byte, at most count bytes.
    std::string Tag(int count) {
        const std::vector<uint8_t> b = Bytes(0, count);
        std::string text;
        for (uint8_t c : b) {
            if (c == 0) break;
            text += char(c);
        }
        return text;
    }
    // The text is compared without its terminating zero; a stream too short to hold the text never
    // matches.
    bool Matches(int64_t offset, const char* text) {
        const size_t n = std::strlen(text);
        const std::vector<uint8_t> b = Bytes(offset, int64_t(n));
        return b.size() == n && std::memcmp(b.data(), text, n) == 0;
    }
    TOVStream& stream_;
    int64_t start_;
};

// Get16 and Get32 assemble integers from bytes in either byte order; the caller must supply 2 or 4
// readable bytes.
uint16_t Get16(const uint8_t* p, bool bigEndian) { return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
uint32_t Get32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// One directory entry; its tag number is the key of the map rather than a field.
struct TIFDEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // the first value when it fits in the entry
};

// The first directory of a TIFF-like header ("II" or "MM" and a directory offset at 4).
// Empty when it cannot be read; never reads outside the stream.
std::map<uint16_t, TIFDEntry> FirstDirectory(TPeek& peek, bool& bigEndian) {
    std::map<uint16_t, TIFDEntry> entries;
    const std::vector<uint8_t> header = peek.Bytes(0, 8);
    if (header.size() < 8) return entries;
    if (header[0] == 'I' && header[1] == 'I') bigEndian = false;
    else if (header[0] == 'M' && header[1] == 'M') bigEndian = true;
    else return entries;
    // The directory offset is relative to start, like every offset TPeek takes.
    const uint32_t offset = Get32(&header[4], bigEndian);
    const std::vector<uint8_t> countBytes = peek.Bytes(offset, 2);
    if (countBytes.size() < 2) return entries;
    const uint16_t count = Get16(countBytes.data(), bigEndian);
    // A count larger than the stream can hold gives a short table. The loop walks whole 12-byte
    // entries only, so a truncated last entry is dropped.
    const std::vector<uint8_t> table = peek.Bytes(int64_t(offset) + 2, int64_t(count) * 12);
    for (size_t i = 0; i + 12 <= table.size(); i += 12) {
        const uint8_t* e = &table[i];
        TIFDEntry entry;
        entry.type = Get16(e + 2, bigEndian);
        entry.count = Get32(e + 4, bigEndian);
        entry.value = entry.type == 3 ? Get16(e + 8, bigEndian) : entry.type == 1 ? e[8] : Get32(e + 8, bigEndian);
        // emplace does not overwrite, so a duplicated tag keeps its first entry.
        entries.emplace(Get16(e, bigEndian), entry);
    }
    return entries;
}

bool IsTIFFHeader(TPeek& peek) {
    const std::vector<uint8_t> h = peek.Bytes(0, 4);
    // The two order letters must be followed by 42 written in that same byte order.
    return h.size() == 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                             (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42));
}

bool IsDICOM(TPeek& peek) { return peek.Matches(128, "DICM"); }

// Judges a TIFF-shaped file to be camera raw from its first directory, trying four tests in turn.
// They are: entry 50706 holding four bytes; entry 262 holding one of two values; tags 330 and
// 37398 present with 256 and 257 both under 200; or a 330 entry together with a maker name that
// begins with a listed brand.
bool IsRawInTIFF(TPeek& peek) {
    bool bigEndian = false;
    const auto ifd = FirstDirectory(peek, bigEndian);
    auto has = [&](uint16_t tag) { return ifd.count(tag) != 0; };
    if (has(50706) && ifd.at(50706).type == 1 && ifd.at(50706).count == 4) return true;
    if (has(262) && ifd.at(262).type == 3 && ifd.at(262).count == 1 &&
        (ifd.at(262).value == 32803 || ifd.at(262).value == 34892))
        return true;
    // For example, values 160 and 120 in tags 256 and 257, with 330 and 37398 present, answer
    // true.
    if (has(330) && has(37398) && has(256) && has(257) && ifd.at(256).value < 200 && ifd.at(257).value < 200) return true;
    // NEF, ARW, PEF and their kin: a camera maker's TIFF with sub-directories (the raw data in
    // one of them, a small preview first).
    if (!has(330) || !has(271) || ifd.at(271).type != 2 || ifd.at(271).count > 64) return false;
    const TIFDEntry& make = ifd.at(271);
    // A maker text of four bytes or fewer lies inside the entry itself and is not read, so it
    // never matches. A longer text is read at the offset held in value.
    const std::vector<uint8_t> text = make.count <= 4 ? std::vector<uint8_t>() : peek.Bytes(make.value, make.count);
    const std::string maker(text.begin(), text.end());
    // rfind(name, 0) is a prefix test, so trailing zeros or model words after the brand do not
    // matter. The test is case-sensitive, which is why some brands are listed in two spellings.
    for (const char* name : {"NIKON", "SONY", "PENTAX", "RICOH", "Canon", "OLYMPUS", "SAMSUNG", "Leica", "LEICA",
                             "Hasselblad", "Phase One", "Kodak", "EASTMAN KODAK", "Minolta", "KONICA MINOLTA",
                             "Panasonic", "SIGMA", "Mamiya", "FUJIFILM"})
        if (maker.rfind(name, 0) == 0) return true;
    return false;
}

// The stream must be longer than 16 bytes and 16 bytes must be readable from start; every check
// looks at fixed positions within those 16.
bool IsCameraRawSignature(TPeek& peek, int64_t size) {
    if (size <= 16) return false;
    const std::vector<uint8_t> b = peek.Bytes(0, 16);
    if (b.size() < 16) return false;
    // at() compares strlen(text) bytes, so the literal "IIU\0" checks three letters.
    auto at = [&](size_t i, const char* text) { return std::memcmp(&b[i], text, std::strlen(text)) == 0; };
    const bool order = at(0, "MM") || at(0, "II");
    // Olympus, Panasonic (RW2: "IIU"), Fuji, Minolta, Canon CR2 and CRW.
    return (order && (at(2, "RO") || at(2, "OR") || at(2, "RS") || at(0, "IIU\0"))) || at(0, "FUJIFILM") || at(1, "MRM") ||
           (order && at(8, "CR")) || (order && b[6] == 'H' && at(11, "CDR"));
}

// kind is the 16-bit type field at offset 2, 1 for icons and 2 for cursors. Each 16-byte directory
// entry needs a zero byte at 3, a nonzero value at 8, and a data offset at 12 no earlier than the
// end of the entries read so far. With two entries, the first offset must be at least 22 and the
// second at least 38.
bool IsIconOrCursor(TPeek& peek, int64_t size, uint16_t kind) {
    if (size < 23) return false;
    const std::vector<uint8_t> h = peek.Bytes(0, 6);
    if (h.size() < 6 || Get16(&h[0], false) != 0 || Get16(&h[2], false) != kind) return false;
    const uint16_t count = Get16(&h[4], false);
    if (count == 0) return false;
    const std::vector<uint8_t> dir = peek.Bytes(6, int64_t(count) * 16);
    // A directory cut short by the end of the stream rejects the file.
    if (dir.size() < size_t(count) * 16) return false;
    int64_t position = 6;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &dir[size_t(i) * 16];
        position += 16;
        if (e[3] != 0 || Get32(e + 8, false) == 0 || int64_t(Get32(e + 12, false)) < position) return false;
    }
    return true;
}

// Targa has no magic number: the version 2 footer, or a header whose every field is plausible.
bool IsTarga(TPeek& peek, int64_t size) {
    // The footer text lies in the last 18 bytes. size belongs to the whole stream, so start is
    // subtracted to make the offset relative.
    if (size > 44 && peek.Matches(size - peek.start_ - 18, "TRUEVISION-XFILE.")) return true;
    const std::vector<uint8_t> h = peek.Bytes(0, 18);
    if (h.size() < 18 || size <= 18) return false;
    const uint8_t mapType = h[1], imageType = h[2], depth = h[16], descriptor = h[17];
    const uint16_t mapLength = Get16(&h[5], false), width = Get16(&h[12], false), height = Get16(&h[14], false);
    const uint8_t mapDepth = h[7];
    const bool mapped = imageType == 1 || imageType == 9;
    const bool knownType = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 ||
                           imageType == 11;
    // Types 1 and 9 are colour-mapped and demand map type 1. Every type rejects map types above 1
    // and any side of 0.
    if (!knownType || mapType > 1 || (mapped && mapType != 1) || width == 0 || height == 0) return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (mapType == 1 && (mapLength == 0 || (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)))
        return false;
    // Without a map, the map length and the map entry depth must both be zero.
    if (mapType == 0 && (mapLength != 0 || mapDepth != 0)) return false;
    // The top two descriptor bits must be clear.
    return (descriptor & 0xC0) == 0;
}

// "P1" to "P6", then width, height and (except for bitmaps) the maximum value, with comments.
bool IsPortablePixmap(TPeek& peek) {
    // Only the first 512 bytes are scanned, and every number must begin within them.
    const std::vector<uint8_t> b = peek.Bytes(0, 512);
    if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return false;
    // P1 and P4 carry no maximum value, so they need two numbers; the other kinds need three.
    const int wanted = (b[1] == '1' || b[1] == '4') ? 2 : 3;
    size_t i = 2;
    for (int number = 0; number < wanted; ++number) {
        // Each number must follow at least one space or comment, so "P6" followed directly by a
        // digit fails. A comment runs to the end of its line, and the line break is then consumed
        // as a space.
        bool sawSpace = false;
        while (i < b.size()) {
            if (b[i] == '#') {
                while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
            } else if (std::isspace(b[i])) {
                ++i;
            } else {
                break;
            }
            sawSpace = true;
        }
        if (!sawSpace || i >= b.size() || !std::isdigit(b[i])) return false;
        int64_t value = 0;
        while (i < b.size() && std::isdigit(b[i]) && value < 1000000000) value = value * 10 + (b[i++] - '0');
        // A zero number fails, and so does a number followed directly by any character other than
        // a space or "#".
        if (value == 0 || (i < b.size() && !std::isspace(b[i]) && b[i] != '#')) return false;
    }
    return true;
}

bool IsPSD(TPeek& peek) {
    const std::vector<uint8_t> b = peek.Bytes(0, 6);
    // The four letters must be followed by byte 4 equal to 0 and byte 5 equal to 1 or 2.
    return b.size() == 6 && std::memcmp(b.data(), "8BPS", 4) == 0 && b[4] == 0 && (b[5] == 1 || b[5] == 2);
}

// HEIF and AVIF by the brands of their leading "ftyp" box: the major brand, else the compatible
// ones (an AVIF brand first; a generic image-file brand alone means HEIF). Other ISO media files
// (videos, camera raw) name none of these.
TFileType HeifBrandKind(TPeek& peek) {
    const std::vector<uint8_t> head = peek.Bytes(0, 8);
    if (head.size() < 8) return 0;
    // The box size is big-endian and limited to 16 to 4096 bytes in steps of four. This lets the
    // whole box be read at once and keeps every brand slot aligned.
    const uint32_t boxSize = Get32(head.data(), true);
    if (boxSize < 16 || boxSize > 4096 || boxSize % 4 != 0) return 0;
    const std::vector<uint8_t> box = peek.Bytes(0, boxSize);
    if (box.size() < boxSize) return 0;
    auto kind = [](const uint8_t* b) -> TFileType {
        const std::string brand(reinterpret_cast<const char*>(b), 4);
        if (brand == "avif" || brand == "avis") return ftAVIF;
        for (const char* heif : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"})
            if (brand == heif) return ftHEIF;
        return 0;
    };
    // Offset 8 holds the major brand; the compatible brands start at 16, so bytes 12 to 15 are
    // skipped.
    if (const TFileType major = kind(&box[8])) return major;
    bool generic = false;
    TFileType found = 0;
    for (size_t at = 16; at + 4 <= box.size(); at += 4) {
        const TFileType k = kind(&box[at]);
        // An AVIF brand returns at once, while a HEIF brand is only remembered, so a list naming
        // both answers ftAVIF.
        if (k == ftAVIF) return ftAVIF;
        if (k) found = k;
        generic = generic || std::memcmp(&box[at], "mif1", 4) == 0 || std::memcmp(&box[at], "msf1", 4) == 0;
    }
    if (found) return found;
    // A generic brand, whether major or compatible, means HEIF only when no specific brand was
    // named.
    return generic || std::memcmp(&box[8], "mif1", 4) == 0 || std::memcmp(&box[8], "msf1", 4) == 0 ? ftHEIF : 0;
}

// Comparing the vectors also fails when fewer bytes could be read than expected.
bool Content(TPeek& peek, const std::vector<uint8_t>& expected, int64_t offset = 0) {
    const std::vector<uint8_t> b = peek.Bytes(offset, int64_t(expected.size()));
    return b == expected;
}

// Tests run from specific to loose and the first match returns. For example, the scan for a JPEG
// start anywhere in the first 150 bytes comes late, so that any signature at offset 0 claims the
// file first.
TFileType DetectAt(TOVStream& stream, int64_t start) {
    TPeek peek(stream, start);
    const int64_t size = stream.Size();

    // Tag stops at a zero byte, so the result equals "JFIF" only when byte 4 is zero.
    if (size > 12 && peek.Tag(5) == "JFIF") return ftJPEG;
    if (size > 13 && peek.Matches(0, "GIF")) return ftGIF;
    if (size > 12 && peek.Tag(5) == "PCX2") return ftPCX;
    if (size > 4 && peek.Tag(4) == "PCX") return ftPCX;
    // Any stream longer than 128 bytes that starts with 0x0A and then a byte from 0 to 5 is taken
    // as PCX. This test comes before the TIFF tests.
    if (size > 128) {
        const std::vector<uint8_t> b = peek.Bytes(0, 2);
        if (b.size() == 2 && b[0] == 0x0A && b[1] <= 5) return ftPCX;
    }
    if (size > 12 && peek.Tag(5) == "TIFF") return ftTIFF;
    // An "II" file whose first directory holds all five listed tags answers ftHDP before the
    // general TIFF test is reached.
    if (size > 8 && peek.Matches(0, "II")) {
        bool bigEndian = false;
        const auto ifd = FirstDirectory(peek, bigEndian);
        if (ifd.count(48256) && ifd.count(48257) && ifd.count(48129) && ifd.count(48320) && ifd.count(48321))
            return ftHDP;
    }
    if (size > 20 && IsTIFFHeader(peek)) {
        bool bigEndian = false;
        const auto ifd = FirstDirectory(peek, bigEndian);
        // A TIFF with tags 256 and 257 is taken as ftTIFF unless its directory looks raw or "DICM"
        // sits at 128; with a raw signature at the start it is ftRAW. A raw-looking directory
        // falls through to the raw test that runs after the registered formats.
        if (ifd.count(256) && ifd.count(257) && !IsRawInTIFF(peek) && !IsDICOM(peek))
            return IsCameraRawSignature(peek, size) ? ftRAW : ftTIFF;
    }
    if (size > 8 && Content(peek, {0x89, 'P', 'N', 'G'})) return ftPNG;
    // WebP is recognised only when its engine is available; otherwise the file continues down the
    // chain.
    if (size > 12 && peek.Matches(0, "RIFF") && peek.Matches(8, "WEBP") && WebPEngineAvailable()) return ftWEBP;
    if (size > 16 && peek.Matches(4, "ftyp")) {
        // The brand at offset 8 is checked first, because HeifBrandKind does not name it.
        if (peek.Matches(8, "crx ")) return ftRAW;  // Canon CR3
        if (const TFileType brand = HeifBrandKind(peek)) return brand;
    }
    // JPEG XL: a bare code stream, or the container's signature box.
    if (size > 12 && (Content(peek, {0xFF, 0x0A}) ||
                      Content(peek, {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A})))
        return ftJXL;
    if (IsDICOM(peek)) return ftDICOM;
    if (IsIconOrCursor(peek, size, 1)) return ftICO;
    if (IsIconOrCursor(peek, size, 2)) return ftCUR;
    if (IsTarga(peek, size)) return ftTGA;
    if (IsPortablePixmap(peek)) return ftPXM;
    if (Content(peek, {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A})) return ftJP2;
    if (Content(peek, {0xFF, 0x4F, 0xFF, 0x51})) return ftJ2K;
    if (peek.Matches(0, "RIFF") && peek.Matches(8, "AVI ")) return ftAVI;
    if (Content(peek, {0xB1, 0x68, 0xDE, 0x3A})) return ftDCX;
    if (Content(peek, {0xD7, 0xCD, 0xC6, 0x9A}) || Content(peek, {0x01, 0x00, 0x09, 0x00})) return ftWMF;
    // Both the four bytes at the start and the text at 40 must match.
    if (Content(peek, {1, 0, 0, 0}) && peek.Matches(40, " EMF")) return ftEMF;
    if (IsPSD(peek)) return ftPSD;
    // The vector-objects, layers and advanced vector formats have no reader here: never recognised.

    if (!IsCameraRawSignature(peek, size)) {
        const std::vector<uint8_t> head = peek.Bytes(0, 152);
        // i + 2 < head.size() keeps the three-byte look within the bytes read, so a start at any
        // offset from 0 to 149 is found.
        for (size_t i = 0; i < 150 && i + 2 < head.size(); ++i)
            if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return ftJPEG;
    }
    // Two letters alone decide BMP, so it is tried only after the longer signatures.
    if (size > 14 && peek.Matches(0, "BM")) return ftBMP;

    // Each registered test gets the stream at start and may move it. Seeking back after each test
    // keeps the next test and the later peeks aligned.
    for (const auto& record : GlobalSettings().FileFormats().Items()) {
        if (!record->TestProc) continue;
        const bool match = record->TestProc(stream, record->FileType);
        stream.Seek(start, TSeekOrigin::soBeginning);
        if (match) return record->FileType;
    }

    // Raw-looking TIFF directories that were passed over earlier are returned as raw here.
    if ((IsTIFFHeader(peek) && IsRawInTIFF(peek)) || IsCameraRawSignature(peek, size)) return ftRAW;
    if (PDFEngineAvailable() && peek.Matches(0, "%PDF-")) return ftPDF;
    {
        // "<svg" anywhere in the first 500 bytes means SVG, but only after every binary test has
        // failed.
        const std::vector<uint8_t> head = peek.Bytes(0, 500);
        const std::string text(head.begin(), head.end());
        if (text.find("<svg") != std::string::npos) return ftSVG;
    }
    // No Windows Imaging Component: its tests never answer.
    if (auto archives = ArchiveEntrySource(); archives && archives->IsArchiveStream(stream)) return ftZIP;
    // 0 means the kind is unknown.
    return 0;
}

}  // namespace

bool NameMatchesPatterns(const std::string& fileName, const std::string& patterns) {
    const std::string ext = ov::ExtractFileExt(ov::ExtractFileName(fileName));
    // A name without an extension never matches.
    return !ext.empty() && ExtensionMatchesPatterns(ext, patterns);
}

TFileType DetectStreamFormat(TOVStream& stream) {
    const int64_t start = stream.Position();
    // A negative position means the stream cannot report one, so detection is not tried.
    if (start < 0) return 0;
    TFileType result = 0;
    // An exception from the chain or from a TestProc yields 0, and the position is restored in
    // either case.
    try {
        result = DetectAt(stream, start);
    } catch (const std::exception&) {  // a read that failed: nothing is known of the content
        result = 0;
    }
    stream.Seek(start, TSeekOrigin::soBeginning);
    return result;
}

// Trace for mode 1: a name whose list entry is Internal and whose content is PNG returns the
// entry's kind only if that kind is also PNG, and 0 otherwise. With ICO content it returns the
// extension's kind.
TFileType DetectFileFormat(const std::string& fileName, int mode) {
    if (fileName.empty() || !FileExists(fileName)) return 0;
    TFileType content = 0;
    try {
        TOVFileStream file(fileName, TFileOpenMode::fmOpenRead);
        content = DetectStreamFormat(file);
    } catch (const std::exception&) {  // cannot be opened: known by its name alone
        content = 0;
    }
    const TOVFileFormatInfo* byExt = FormatInfoOfExt(ov::ExtractFileExt(fileName));
    const TFileType extType = byExt ? byExt->FileType : 0;
    // TIFF content under a raw extension is raw in every mode; ftOTHERWIC content counts as raw in
    // any mode but 0.
    if (extType == ftRAW && content == ftTIFF) return ftRAW;
    if (extType == ftRAW && content == ftOTHERWIC && mode != 0) return ftRAW;
    // An extension whose list entry is not Internal decides the kind outright, whatever the
    // content.
    if (byExt && !byExt->Internal) return extType;
    if (mode == 1 && content != 0) {
        if (byExt) {
            if (content == ftICO || content == ftCUR) return extType;
            return content == extType ? content : 0;
        }
        // Without a list entry, mode 1 passes only AVI content under an ".avi" name.
        return (content == ftAVI && ov::SameTextAscii(ov::ExtractFileExt(fileName), ".avi")) ? ftAVI : 0;
    }
    // Mode 2 falls back on the extension only when content gave nothing. Mode 0, and mode 1 with
    // no content kind, return the content kind.
    if (mode == 2 && content == 0 && byExt) return extType;
    return content;
}

TFileType FixedFileTypeOfName(const std::string& fileName, bool includeAVI, bool fallBack) {
    // Patterns are tried in order and the first match wins. The settings' own list comes first so
    // that it can claim any extension; "-" or empty means it claims none.
    auto is = [&](const char* patterns) { return NameMatchesPatterns(fileName, patterns); };
    const std::string wic = GlobalSettings().WICFileTypes();
    if (wic != "-" && !wic.empty() && is(wic.c_str())) return ftOTHERWIC;
    if (is("*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF")) return ftJPEG;
    if (is("*.JP2")) return ftJP2;
    if (is("*.J2K;*.JPC;*.J2C")) return ftJ2K;
    if (is("*.PCX")) return ftPCX;
    if (is("*.DCX")) return ftDCX;
    if (is("*.GIF")) return ftGIF;
    if (is("*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N")) return ftTIFF;
    if (is("*.PNG")) return ftPNG;
    if (is("*.BMP;*.DIB;*.RLE")) return ftBMP;
    if (is("*.TARGA;*.TGA;*.VDA;*.ICB;*.VST")) return ftTGA;
    if (is("*.PXM;*.PBM;*.PGM;*.PPM")) return ftPXM;
    if (is("*.ICO")) return ftICO;
    if (is("*.WBMP")) return ftWBMP;
    if (is("*.PS;*.EPS")) return ftPS;
    // PDF names answer 0 when the engine is missing, instead of falling back to the format list.
    if (is("*.PDF;*.PDFA;*.EPDF")) return PDFEngineAvailable() ? ftPDF : 0;
    if (is("*.PSD;*.PSB")) return ftPSD;
    if (is("*.HDP;*.WDP;*.JXR")) return ftHDP;
    if (is("*.DDS")) return ftDDS;
    // The format plug-in is never loaded here, so its HEIF and WebP kinds never answer.
    if (is("*.HEIC;*.HEIF;*.HIF;*.HEICS;*.AVCS;*.HEIFS")) return ftHEIF;
    if (is("*.AVIF;*.AVIFS")) return ftAVIF;
    if (is("*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH")) return ftZIP;
    if (is("*.WEBP")) return ftWEBP;
    if (is("*.JXL")) return ftJXL;
    if (is("*.DICOM;*.DCM;*.DIC;*.V2")) return ftDICOM;
    if (is("*.ALL")) return ftALL;
    if (is("*.OVN;*.OVANTA;*.LYR")) return ftLYR;
    if (is("*.CUR")) return ftCUR;
    if (is("*.EMF")) return ftEMF;
    if (is("*.WMF")) return ftWMF;
    if (is("*.OVV")) return ftOVV;
    if (is("*.SVG")) return ftSVG;
    if (is("*.CRW;*.CR2;*.CR3;*.DNG;*.NEF;*.RAW;*.RAF;*.X3F;*.ORF;*.SRF;*.MRW;*.DCR;*.BAY;*.PEF;*.SR2;*.ARW;*.KDC;*.MEF;"
           "*.3FR;*.K25;*.ERF;*.CAM;*.CS1;*.DC2;*.DCS;*.FFF;*.MDC;*.MOS;*.NRW;*.PTX;*.PXN;*.RDC;*.RW2;*.RWL;*.IIQ;*.SRW"))
        return ftRAW;
    if (includeAVI && is("*.AVI")) return ftAVI;
    // Only names that match no pattern reach the format list, and only when fallBack is set.
    return fallBack ? FileTypeOfExt(ov::ExtractFileExt(fileName)) : 0;
}

bool IsLoadableFile(const std::string& fileName, bool includeVideos) {
    // Video names are decided by includeVideos alone. PDF also needs its engine, and every other
    // kind needs a read procedure in the list.
    if (NameMatchesPatterns(fileName, "*.AVI;*.MPEG;*.MPG;*.MP4;*.MKV;*.WMV")) return includeVideos;
    const TOVFileFormatInfo* info = FormatInfoOfExt(ov::ExtractFileExt(fileName));
    if (info && info->FileType == ftPDF) return PDFEngineAvailable();
    return info && info->ReadProc;
}

namespace {

int CountIcons(TOVStream& stream) {
    uint8_t h[6];
    // The count is the little-endian 16-bit value at offset 4; a file shorter than six bytes gives
    // 0.
    return stream.ReadExact(h, 6) ? h[4] | (h[5] << 8) : 0;
}

// Directories of a TIFF chain; a loop or a damaged offset ends the count.
int CountTIFFDirectories(TOVStream& stream) {
    // Offsets are relative to the stream's current position.
    TPeek peek(stream, stream.Position());
    bool bigEndian = false;
    const std::vector<uint8_t> header = peek.Bytes(0, 8);
    if (header.size() < 8 || !IsTIFFHeader(peek)) return 0;
    // IsTIFFHeader has already confirmed "II" or "MM", so the first byte decides the byte order.
    bigEndian = header[0] == 'M';
    std::vector<uint32_t> seen;
    uint32_t offset = Get32(&header[4], bigEndian);
    // The chain is followed until offset 0, an offset already visited, or 65536 directories. For
    // example, the offsets 8, then 200, then 8 again count 2.
    while (offset != 0 && std::find(seen.begin(), seen.end(), offset) == seen.end() && seen.size() < 65536) {
        seen.push_back(offset);
        const std::vector<uint8_t> count = peek.Bytes(offset, 2);
        if (count.size() < 2) break;
        // The next offset follows the 2-byte count and its 12-byte entries.
        const std::vector<uint8_t> next = peek.Bytes(int64_t(offset) + 2 + 12 * int64_t(Get16(count.data(), bigEndian)), 4);
        if (next.size() < 4) break;
        offset = Get32(next.data(), bigEndian);
    }
    return int(seen.size());
}

}  // namespace

int CountImagesInFile(const std::string& fileName) {
    // An archive is known by its path, whatever its first bytes look like (a stored zip begins
    // with its first item's bytes).
    const auto archives = ArchiveEntrySource();
    std::string archive, inner;
    // A path that names only an archive returns the archive's item count; a path to an item inside
    // it is detected like any other file.
    if (archives && archives->SplitPath(fileName, archive, inner) && inner.empty()) return archives->ItemCount(archive);
    // Mode 2 lets unknown content fall back on the extension.
    const TFileType type = DetectFileFormat(fileName, 2);
    if (type == ftZIP) return archives ? archives->ItemCount(fileName) : 0;
    if (type == 0 || type == ftAVI) return 0;  // no reader here can tell more
    try {
        TOVFileStream file(fileName, TFileOpenMode::fmOpenRead);
        if (type == ftICO || type == ftCUR) return CountIcons(file);
        if (type == ftTIFF) return CountTIFFDirectories(file);
        const TOVFileFormatInfo* info = FormatInfoOfType(type);
        if (info && info->CountProc) return info->CountProc(file);
        // A kind without a count procedure holds one picture.
        return 1;
    } catch (const std::exception&) {  // unreadable or damaged: no picture to count
        return 0;
    }
}

// Unknown heads, ftZIP and kinds without a read procedure all answer false.
bool HeadMayBePicture(const std::vector<uint8_t>& head) {
    if (head.empty()) return true;  // unreadable so far (a password, say): the whole read tells why
    // Detection sees only the head, so the tests that use the stream size or its end treat the
    // head as the whole file.
    TOVMemoryViewStream stream(head.data(), int64_t(head.size()));
    const TFileType kind = DetectStreamFormat(stream);
    const TOVFileFormatInfo* info = kind != 0 && kind != ftZIP ? FormatInfoOfType(kind) : nullptr;
    return info && info->ReadProc;
}
