/*
 * Tests format detection on hand-built headers: DetectStreamFormat on bytes alone,
 * DetectFileFormat on files where content and extension can disagree, the fixed extension table,
 * IsLoadableFile and CountImagesInFile. Small builders (Text, Cat, LE16, LE32, Tiff, IconFile,
 * Ftyp) assemble just enough of each header that every case shows which bytes decide the kind. The
 * suite registers an empty format table, tries to load the 7-Zip plug-in and registers the archive
 * entry source before any test runs. An expected kind of 0 means that nothing is recognised.
 */
#include "image/format_detection.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "image/builtin_file_formats.h"
#include "image/file_types.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Built from a C string, so it stops at the first NUL: Text("JFIF\0\0...") yields just the four
// letters, and Text("CR\x02\x00") yields three bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Joins the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Zeros(size_t n, uint8_t value = 0) { return Bytes(n, value); }
// Little-endian: 0x0300 becomes the bytes 00 03.
Bytes LE16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A little-endian TIFF: header, then one directory at offset 8 with the given
// (tag, type, count, value) entries, then padding.
Bytes Tiff(std::initializer_list<std::array<uint32_t, 4>> entries, const Bytes& headerTail = {}) {
    // Byte-order mark "II", the magic 42, then the offset of the directory, which sits after the
    // header tail; for the CR2 case the tail is the three bytes "CR\x02", so the directory starts
    // at 11.
    Bytes b = Cat({Text("II"), LE16(42), LE32(8 + uint32_t(headerTail.size()))});
    b.insert(b.end(), headerTail.begin(), headerTail.end());
    // The count is 16 bits, and each entry takes 12 bytes: tag, type, count and value.
    b = Cat({b, LE16(uint16_t(entries.size()))});
    for (const auto& e : entries)
        b = Cat({b, LE16(uint16_t(e[0])), LE16(uint16_t(e[1])), LE32(e[2]), LE32(e[3])});
    // A next-directory offset of 0 ends the chain; 16 zero bytes follow as padding.
    return Cat({b, LE32(0), Zeros(16)});
}

// An icon or cursor directory: reserved 0, type, count, then 16-byte entries.
Bytes IconFile(uint16_t type, std::initializer_list<uint32_t> imageOffsets) {
    // A 6-byte header and 16 bytes per entry, so the directory ends at 6 + 16n: offset 22 for one
    // image and 38 for two. That is why IconFile(1, {38, 30}) counts as pointing into the
    // directory.
    Bytes b = Cat({LE16(0), LE16(type), LE16(uint16_t(imageOffsets.size()))});
    for (uint32_t offset : imageOffsets)
        b = Cat({b,
                 {16, 16, 0, 0},  // width, height, colours, reserved (must be 0)
                 LE16(1), LE16(32),  // planes, bits
                 LE32(1128),         // image size, nonzero
                 LE32(offset)});     // image offset, not inside the directory
    // 40 zero bytes follow the directory.
    return Cat({b, Zeros(40)});
}

// An ISO media file's leading box: size, "ftyp", the major brand, a version, the compatible brands.
Bytes Ftyp(const char* major, std::initializer_list<const char*> compatible, size_t tail = 16) {
    // The box size covers the 4 size bytes, "ftyp", the major brand and the version, plus 4 bytes
    // per compatible brand: two brands give 24. The tail zeros lie outside the box.
    const uint32_t size = uint32_t(16 + 4 * compatible.size());
    Bytes b = Cat({{uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)}, Text("ftyp"),
                   Text(major), Zeros(4)});
    for (const char* brand : compatible) b = Cat({b, Text(brand)});
    return Cat({b, Zeros(tail)});
}

class FormatDetection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterFileFormatTable({});
        // The result is not kept; the zip test asks ArchiveLibraryLoaded instead.
        LoadArchivePlugIn(false, "/usr/lib/p7zip/7z.so");
        RegisterArchiveEntrySource();
    }
    // Each case gets its own stream, so no case can affect another through the position.
    static TFileType Detect(const Bytes& bytes) {
        TOVMemoryStream stream(bytes);
        return DetectStreamFormat(stream);
    }
};

// The name is printed when a case fails; expected is 0 for input that should be refused.
struct DetectionCase {
    const char* name;
    Bytes bytes;
    TFileType expected;
};

// Together with the look-alikes, the limits are exact: FF D8 FF found at offset 149 counts and at
// offset 150 does not, BMP needs 15 bytes where 14 fail, and GIF is accepted at 16 bytes but
// refused at 13. A TIFF counts as RAW when "CR" follows its header or when tag 50706 is present.
// With major brand "mif1", an "avif" compatible brand gives AVIF even when "heic" is listed before
// it.
TEST_F(FormatDetection, RecognisesEachKindByItsFirstBytes) {
    const DetectionCase cases[] = {
        {"JFIF tag of a stream header", Cat({Text("JFIF"), Zeros(4), LE32(100), Zeros(4)}), ftJPEG},
        {"JPEG start marker", Cat({{0xFF, 0xD8, 0xFF, 0xE0}, Zeros(20)}), ftJPEG},
        {"JPEG marker at offset 149", Cat({Zeros(149, ' '), {0xFF, 0xD8, 0xFF}, Zeros(20)}), ftJPEG},
        {"GIF", Cat({Text("GIF89a"), Zeros(10)}), ftGIF},
        {"PCX2 tag", Cat({Text("PCX2"), Zeros(12)}), ftPCX},
        {"PCX tag", Cat({Text("PCX"), Zeros(12)}), ftPCX},
        {"PCX header", Cat({{0x0A, 0x05, 0x01, 0x08}, Zeros(200)}), ftPCX},
        {"TIFF tag", Cat({Text("TIFF"), Zeros(12)}), ftTIFF},
        {"TIFF", Tiff({{{256, 3, 1, 10}}, {{257, 3, 1, 10}}}), ftTIFF},
        {"big-endian TIFF", Cat({Text("MM"), {0, 42, 0, 0, 0, 8}, {0, 2}, {1, 0, 0, 3, 0, 0, 0, 1, 0, 10, 0, 0},
                                 {1, 1, 0, 3, 0, 0, 0, 1, 0, 10, 0, 0}, Zeros(8)}),
         ftTIFF},
        {"Canon CR2 (TIFF with CR at 8)", Tiff({{{256, 3, 1, 10}}, {{257, 3, 1, 10}}}, Text("CR\x02\x00")), ftRAW},
        {"DNG (raw in TIFF)", Tiff({{{256, 3, 1, 10}}, {{257, 3, 1, 10}}, {{50706, 1, 4, 0x00000401}}}), ftRAW},
        {"HD Photo", Tiff({{{48129, 4, 1, 0}}, {{48256, 4, 1, 0}}, {{48257, 4, 1, 0}}, {{48320, 4, 1, 0}},
                           {{48321, 4, 1, 0}}}),
         ftHDP},
        {"Fujifilm raw", Cat({Text("FUJIFILMCCD-RAW "), Zeros(20)}), ftRAW},
        {"PNG", Cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, Zeros(8)}), ftPNG},
        {"DICOM", Cat({Zeros(128), Text("DICM"), Zeros(8)}), ftDICOM},
        {"icon", IconFile(1, {22}), ftICO},
        {"cursor", IconFile(2, {22}), ftCUR},
        {"Targa", Cat({{0, 0, 2}, Zeros(9), LE16(2), LE16(2), {24, 0}, Zeros(12)}), ftTGA},
        {"portable pixmap", Text("P6\n# made by hand\n3 2\n255\n......"), ftPXM},
        {"portable bitmap", Text("P1 2 2\n0 1 1 0\n"), ftPXM},
        {"JPEG 2000 file", Cat({{0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, Zeros(8)}), ftJP2},
        {"JPEG 2000 code stream", Cat({{0xFF, 0x4F, 0xFF, 0x51}, Zeros(8)}), ftJ2K},
        {"AVI", Cat({Text("RIFF"), LE32(100), Text("AVI LIST"), Zeros(8)}), ftAVI},
        {"multipage PCX", Cat({LE32(0x3ADE68B1), Zeros(8)}), ftDCX},
        {"placeable metafile", Cat({LE32(0x9AC6CDD7), Zeros(30)}), ftWMF},
        {"standard metafile", Cat({LE16(1), LE16(9), LE16(0x300), Zeros(30)}), ftWMF},
        {"enhanced metafile", Cat({LE32(1), LE32(108), Zeros(32), Text(" EMF"), Zeros(20)}), ftEMF},
        {"Photoshop", Cat({Text("8BPS"), {0, 1}, Zeros(20)}), ftPSD},
        {"BMP", Cat({Text("BM"), Zeros(13)}), ftBMP},
        {"SVG", Text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), ftSVG},
        {"WebP", Cat({Text("RIFF"), LE32(100), Text("WEBPVP8 "), Zeros(8)}), ftWEBP},
        {"HEIC", Ftyp("heic", {"mif1", "heic"}), ftHEIF},
        {"HEIF of another brand family", Ftyp("heix", {}), ftHEIF},
        {"AVIF", Ftyp("avif", {"mif1", "miaf"}), ftAVIF},
        {"image file brand with HEIC compatible", Ftyp("mif1", {"mif1", "miaf", "heic"}), ftHEIF},
        {"image file brand with AVIF compatible", Ftyp("mif1", {"heic", "avif"}), ftAVIF},
        {"image file brand alone", Ftyp("msf1", {"iso8"}), ftHEIF},
    };
    for (const DetectionCase& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.name;
}

TEST_F(FormatDetection, RefusesLookAlikes) {
    // "ftyp box cut short" claims 24 bytes but the stream holds 18; "absurd size" claims
    // 0x7F000000 bytes.
    const DetectionCase cases[] = {
        {"JPEG marker at offset 150", Cat({Zeros(150, ' '), {0xFF, 0xD8, 0xFF}, Zeros(20)}), 0},
        {"JFIF tag in a too short stream", Text("JFIF\0\0\0\0\0\0\0\0"), 0},
        {"JFIF followed by a fifth letter", Cat({Text("JFIFX"), Zeros(12)}), 0},
        {"BM in 14 bytes", Cat({Text("BM"), Zeros(12)}), 0},
        {"GIF in 13 bytes", Cat({Text("GIF89a"), Zeros(7)}), 0},
        {"PCX version above 5", Cat({{0x0A, 0x06}, Zeros(200)}), 0},
        {"PCX header in 128 bytes", Cat({{0x0A, 0x05}, Zeros(126)}), 0},
        {"TIFF without height", Tiff({{{256, 3, 1, 10}}}), 0},
        {"icon whose second entry points into the directory", IconFile(1, {38, 30}), 0},
        {"icon with no images", Cat({LE16(0), LE16(1), LE16(0), Zeros(30)}), 0},
        {"P7 is no pixmap", Text("P7 2 2\n255\n...."), 0},
        {"pixmap without size", Text("P6\n\n"), 0},
        {"MP4 video", Ftyp("isom", {"isom", "iso2", "avc1", "mp41"}), 0},
        {"ftyp box cut short", [] { Bytes b = Ftyp("heic", {"mif1", "heic"}, 0); b.resize(b.size() - 6); return b; }(), 0},
        {"ftyp box of an absurd size", Cat({{0x7F, 0, 0, 0}, Text("ftypheic"), Zeros(40)}), 0},
        {"PDF without an engine", Text("%PDF-1.4\n%...."), 0},
        {"empty", {}, 0},
    };
    for (const DetectionCase& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.name;
}

// Rounds go through the nine heads in turn, the empty one among them; a head is used as it is when
// it is already longer than the chosen length.
TEST_F(FormatDetection, DamagedHeadersNeverReachOutsideTheStream) {
    // Known headers with random bytes after them: the sanitizer builds catch stray reads.
    const Bytes heads[] = {Text("II*"), Text("MM"), {0, 0, 1, 0}, {0, 0, 2, 0}, Text("P6"), {0x0A, 0x05},
                           Cat({{0, 0, 0, 40}, Text("ftypmif1")}), Cat({Text("RIFF"), LE32(64), Text("WEBP")}), {}};
    uint32_t random = 7;
    // A 32-bit linear congruential step whose wrap-around is defined for unsigned values; the byte
    // returned is bits 16 to 23.
    auto next = [&] { return random = random * 1103515245 + 12345, uint8_t(random >> 16); };
    for (int round = 0; round < 4000; ++round) {
        Bytes b = heads[size_t(round) % std::size(heads)];
        // Lengths run from 0 to 699: a draw of 250 gives 750 % 700 = 50.
        const size_t length = size_t(next()) * 3 % 700;
        while (b.size() < length) b.push_back(next() % 4 == 0 ? 0 : next());
        TOVMemoryStream stream(b);
        DetectStreamFormat(stream);
        // After any input, detection must leave the stream where it found it.
        EXPECT_EQ(stream.Position(), 0) << round;
    }
}

TEST_F(FormatDetection, ZipIsRecognisedOnlyWithThePlugIn) {
    const Bytes zip = Cat({Text("PK\x03\x04"), Zeros(30)});
    // Expects ftZIP when the plug-in loaded and 0 otherwise, so the test passes on hosts with or
    // without it.
    EXPECT_EQ(Detect(zip), ArchiveLibraryLoaded() ? ftZIP : 0);
}

TEST_F(FormatDetection, KeepsTheStreamPosition) {
    const Bytes bytes = Cat({Zeros(5, 'x'), Text("GIF89a"), Zeros(20)});
    TOVMemoryStream stream(bytes);
    // Detection starts from the current position: the GIF signature at offset 5 is found, and the
    // position stays at 5.
    stream.Seek(5, TSeekOrigin::soBeginning);
    EXPECT_EQ(DetectStreamFormat(stream), ftGIF);
    EXPECT_EQ(stream.Position(), 5);
}

TEST_F(FormatDetection, CombinedLookUpWeighsContentAndExtension) {
    testsupport::TempDir dir;
    const Bytes jpeg = Cat({{0xFF, 0xD8, 0xFF, 0xE0}, Zeros(40)});
    testsupport::WriteBytes(dir / "photo.png", jpeg);
    testsupport::WriteBytes(dir / "plain.cr2", Tiff({{{256, 3, 1, 10}}, {{257, 3, 1, 10}}}));
    testsupport::WriteBytes(dir / "noise.bmp", Zeros(40, 7));
    testsupport::WriteBytes(dir / "icon.cur", IconFile(1, {22}));
    testsupport::WriteBytes(dir / "noext", jpeg);
    struct Case { const char* file; int mode; TFileType expected; };
    // The cases pin each mode: a PNG name over JPEG content gives JPEG in modes 0 and 2 but 0 in
    // mode 1; unrecognised bytes named .bmp give BMP only in mode 2; a plain TIFF named .cr2 is
    // RAW in every mode; a file with no extension is only recognised in mode 2; a missing file or
    // an empty path gives 0.
    const Case cases[] = {
        {"photo.png", 0, ftJPEG}, {"photo.png", 1, 0}, {"photo.png", 2, ftJPEG},
        {"plain.cr2", 0, ftRAW}, {"plain.cr2", 1, ftRAW}, {"plain.cr2", 2, ftRAW},
        {"noise.bmp", 0, 0}, {"noise.bmp", 1, 0}, {"noise.bmp", 2, ftBMP},
        {"icon.cur", 1, ftCUR},  // an icon named as cursor keeps the name's kind
        {"noext", 1, 0}, {"noext", 2, ftJPEG},
        {"missing.jpg", 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectFileFormat(dir / c.file, c.mode), c.expected) << c.file << " " << c.mode;
    EXPECT_EQ(DetectFileFormat("", 2), 0);
}

TEST_F(FormatDetection, FixedTableOfNames) {
    struct Case { const char* name; bool avi; bool fallBack; TFileType expected; };
    // Extensions match without regard to case, only the last one counts ("x.cbz.zip"), epub and
    // tar map to ftZIP, pdf gives 0, AVI needs its flag, and mkv becomes MPEG only when fall-back
    // is asked for.
    const Case cases[] = {
        {"a/b.JPG", false, true, ftJPEG},  {"x.tif", false, true, ftTIFF},  {"x.rle", false, true, ftBMP},
        {"x.cbz.zip", false, true, ftZIP}, {"x.epub", false, true, ftZIP},  {"x.tar", false, true, ftZIP},
        {"x.pdf", false, true, 0},         {"x.webp", false, true, ftWEBP}, {"x.heic", false, true, ftHEIF},
        {"x.HIF", false, true, ftHEIF},    {"x.avif", false, true, ftAVIF}, {"x.avifs", false, true, ftAVIF},
        {"x.nef", false, true, ftRAW},     {"x.avi", true, true, ftAVI},    {"x.avi", false, false, 0},
        {"x.mkv", false, true, ftMPEG},    {"x.mkv", false, false, 0},      {"x.svg", false, true, ftSVG},
        {"noext", false, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FixedFileTypeOfName(c.name, c.avi, c.fallBack), c.expected) << c.name;
}

TEST_F(FormatDetection, LoadableFiles) {
    struct Case { const char* name; bool videos; bool expected; };
    // Video kinds are loadable only when videos are asked for, and PDF is not loadable even then.
    const Case cases[] = {
        {"a.jpg", false, true}, {"a.BMP", false, true},  {"a.avi", true, true}, {"a.avi", false, false},
        {"a.wmv", true, true},  {"a.pdf", true, false},  {"a.ps", false, false},  // PostScript cannot be read
        {"a.txt", false, false}, {"a", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLoadableFile(c.name, c.videos), c.expected) << c.name;
}

TEST_F(FormatDetection, CountsImages) {
    testsupport::TempDir dir;
    // Both icon entries point at 38, just past a two-entry directory, and the count comes from the
    // directory.
    testsupport::WriteBytes(dir / "two.ico", IconFile(1, {38, 38}));
    testsupport::WriteBytes(dir / "one.bmp", Cat({Text("BM"), Zeros(40)}));
    testsupport::WriteBytes(dir / "unknown.xyz", Zeros(40, 3));
    EXPECT_EQ(CountImagesInFile(dir / "two.ico"), 2);
    EXPECT_EQ(CountImagesInFile(dir / "one.bmp"), 1);
    // Unrecognised content counts as no images.
    EXPECT_EQ(CountImagesInFile(dir / "unknown.xyz"), 0);
}

}  // namespace
