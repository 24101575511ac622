// Every archive kind the machine can make, and the fixtures for those it cannot, read through
// the plug-in: names, folder flags, sizes, dates and content.
#include <algorithm>
#include <map>

#include "archive/legacy_names.h"
#include "archive/seven_zip_library.h"
#include "archive_test_fixture.h"
#include "core/stream.h"
#include "platform/exceptions.h"
#include "support/zip_builder.h"
#include "platform/file_time.h"

using namespace archivetest;

namespace {

// Reads each archive kind through the plug-in and compares what it lists with an expected tree. It
// then extracts chosen items to check their content, date handling, handler choice by signature,
// legacy name code pages and names that are empty or stored as UTF-16. List turns a reader into a
// map from path to folder flag and size, so a whole listing compares in one step whatever the item
// order. The two tree constants describe the fixture tree with and without folder entries. Some
// archives are made by shell tools in the work folder and some are stored test data, while the cab
// and lzh cases are assembled byte by byte inside the test.
struct Item {
    bool folder;
    int64_t size;
    // Two items are equal when folder flag and size match; the path is the map key.
    bool operator==(const Item& other) const { return folder == other.folder && size == other.size; }
};
// Lets googletest print an Item when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << (item.folder ? "folder" : "file") << " of " << item.size;
}
using Listing = std::map<std::string, Item>;

Listing List(I7zArchiveReader& reader) {
    Listing items;
    // Keyed by path, so a duplicate path would keep only the values of the last item with it.
    for (int32_t i = 0; i < reader.ItemCount(); ++i) items[reader.ItemPath(i)] = {reader.ItemIsFolder(i), reader.ItemSize(i)};
    return items;
}

// The fixture tree: files of 10, 11 and 1000 bytes, plus two folders listed with size 0.
const Listing kTreeWithFolders = {{"top.txt", {false, 10}},       {"sub", {true, 0}}, {"sub/inner.txt", {false, 11}},
                                  {"sub/deeper", {true, 0}},      {"sub/deeper/d.bin", {false, 1000}}};
// The same tree for a kind that stores no folder entries.
const Listing kTreeWithoutFolders = {{"top.txt", {false, 10}}, {"sub/inner.txt", {false, 11}}, {"sub/deeper/d.bin", {false, 1000}}};

}  // namespace

TEST_F(ArchiveTest, EveryKindListsAndExtracts) {
    struct Kind {
        std::string file, command;
        Listing expected;
    };
    // Each entry names the archive file, the command that makes it and the listing it must give.
    const std::vector<Kind> kinds = {
        {"a.zip", "7z a -tzip ../a.zip top.txt sub", kTreeWithFolders},
        {"a.zipx", "7z a -tzip ../a.zipx top.txt sub", kTreeWithFolders},
        {"a.epub", "7z a -tzip ../a.epub top.txt sub", kTreeWithFolders},
        {"a.7z", "7z a ../a.7z top.txt sub", kTreeWithFolders},
        {"a.tar", "7z a -ttar ../a.tar top.txt sub", kTreeWithFolders},
        {"a.iso", "xorriso -as mkisofs -quiet -R -o ../a.iso .", kTreeWithFolders},
        {"a.cab", "gcab -c ../a.cab top.txt sub/inner.txt sub/deeper/d.bin", kTreeWithoutFolders},
        {"top.txt.gz", "7z a -tgzip ../top.txt.gz top.txt", {{"top.txt", {false, 10}}}},
        {"top.txt.gzip", "7z a -tgzip ../top.txt.gzip top.txt", {{"top.txt", {false, 10}}}},
        // bzip2 stores no size: it is absent, so 0.
        {"top.txt.bz2", "7z a -tbzip2 ../top.txt.bz2 top.txt", {{"top.txt", {false, 0}}}},
        {"top.txt.bzip2", "7z a -tbzip2 ../top.txt.bzip2 top.txt", {{"top.txt", {false, 0}}}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.file);
        // Each kind is built fresh inside the loop before it is opened.
        MakeArchive(kind.command);
        I7zArchiveReaderPtr reader = Open(work / kind.file);
        EXPECT_EQ(List(*reader), kind.expected);
        EXPECT_EQ(ExtractText(*reader, "top.txt"), kTopText);
        // The single-file kinds hold only top.txt, so the deeper checks run only for the full
        // trees.
        if (kind.expected.count("sub/deeper/d.bin")) {
            EXPECT_EQ(ExtractText(*reader, "/SUB/Deeper/D.BIN"), DeepBytes());  // one leading "/", any ASCII case
            EXPECT_EQ(ExtractText(*reader, "sub/inner.txt"), kInnerText);
        }
        // None of these archives was made with a password.
        EXPECT_FALSE(reader->AnyItemEncrypted());
    }
}

TEST_F(ArchiveTest, DatesAreLocalTimeWithTheRulesOfThatDate) {
    MakeArchive("7z a ../a.7z top.txt sub && 7z a -ttar ../a.tar top.txt sub && 7z a -tzip ../a.zip top.txt");
    for (const char* file : {"a.7z", "a.tar"}) {
        SCOPED_TRACE(file);
        I7zArchiveReaderPtr reader = Open(work / file);
        // 12:00 UTC is 14:00 in Berlin in May (summer time) and 13:00 in January.
        EXPECT_EQ(FormatDateTime(reader->ItemEditDate(reader->IndexOfPath("top.txt"))), "2024-05-01 14:00:00");
        EXPECT_EQ(FormatDateTime(reader->ItemEditDate(reader->IndexOfPath("sub/inner.txt"))), "2024-01-15 13:00:00");
    }
    // Absent dates are 0, shown as 1899-12-30.
    I7zArchiveReaderPtr zip = Open(work / "a.zip");
    // This zip item stores no creation date, so 0.0 comes back.
    EXPECT_EQ(zip->ItemCreateDate(0), 0.0);
    EXPECT_EQ(FormatDateTime(zip->ItemCreateDate(0)), "1899-12-30 00:00:00");
    EXPECT_NE(zip->ItemEditDate(0), 0.0);
}

TEST_F(ArchiveTest, WhenTheExtensionsHandlerRefusesTheSignatureDecides) {
    // Several names mislead on purpose: a gzip of plain text named .tgz, a 7z named .zip and a zip
    // named .cbr.
    MakeArchive("gzip -c < top.txt > ../notatar.tgz && 7z a -t7z ../real7z.zip top.txt "
                "&& 7z a -tzip ../comic.cbz top.txt && 7z a -t7z ../comic.cb7 top.txt && 7z a -tzip ../zip.cbr top.txt");
    struct Case {
        const char* file;
        TGUID handler;
        const char* item;
    };
    // A .tgz that holds no tar is the gzip it is.
    for (const Case& c : {Case{"notatar.tgz", CLSID_CFormatGZip, "notatar.tar"},
                          Case{"real7z.zip", CLSID_CFormat7z, "top.txt"}, Case{"comic.cbz", CLSID_CFormatZip, "top.txt"},
                          Case{"comic.cb7", CLSID_CFormat7z, "top.txt"}, Case{"zip.cbr", CLSID_CFormatZip, "top.txt"}}) {
        SCOPED_TRACE(c.file);
        I7zArchiveReaderPtr reader = Open(work / c.file);
        // Formats are compared as GUID strings, so a failure prints readable values.
        EXPECT_EQ(reader->FormatId().ToString(), c.handler.ToString());
        ASSERT_EQ(reader->ItemCount(), 1);
        // For the gzip, the single item is named after the archive with .tgz turned into .tar.
        EXPECT_EQ(reader->ItemPath(0), c.item);
    }
}

TEST_F(ArchiveTest, FixturesOfKindsNoToolHereMakes) {
    struct Case {
        const char* file;
        Listing expected;
    };
    // Each fixture path lies below archives/ in the test data; non-ASCII names are expected as
    // UTF-8.
    const std::vector<Case> cases = {
        {"rar/test_read_format_rar.rar",
         {{"test.txt", {false, 20}}, {"testlink", {false, 8}}, {"testdir/test.txt", {false, 20}}, {"testdir", {true, 0}},
          {"testemptydir", {true, 0}}}},
        {"rar/test_read_format_rar5_stored.rar", {{"helloworld.txt", {false, 29}}}},
        {"rar/test_read_format_rar5_multiple_files_solid.rar",
         {{"test1.bin", {false, 4096}}, {"test2.bin", {false, 4096}}, {"test3.bin", {false, 4096}}, {"test4.bin", {false, 4096}}}},
        {"cab/test_read_format_cab_1.cab", {{"empty", {false, 0}}, {"dir1/file1", {false, 60}}, {"dir2/file2", {false, 78}}}},
        {"zip/test_read_format_zip_filename_cp932.zip", {{"表だよ/一覧表.txt", {false, 5}}, {"表だよ/漢字.txt", {false, 5}}}},
        {"cab/test_read_format_cab_filename_cp932.cab", {{"表だよ/一覧表.txt", {false, 5}}, {"表だよ/漢字.txt", {false, 5}}}},
        {"lzh/test_read_format_lha_lh6.lzh",
         {{"dir", {true, 0}}, {"dir2", {true, 0}}, {"dir2/symlink1|../file1", {true, 0}}, {"dir2/symlink2|../file2", {true, 0}},
          {"file1", {false, 60}}, {"file2", {false, 78}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        I7zArchiveReaderPtr reader = Open(testsupport::DataPath("archives/" + std::string(c.file)));
        EXPECT_EQ(List(*reader), c.expected);
    }
    I7zArchiveReaderPtr stored = Open(testsupport::DataPath("archives/rar/test_read_format_rar5_stored.rar"));
    // Content is checked by length only, matching the sizes listed above.
    EXPECT_EQ(ExtractText(*stored, "helloworld.txt").size(), 29u);
    I7zArchiveReaderPtr lzh = Open(testsupport::DataPath("archives/lzh/test_read_format_lha_lh6.lzh"));
    EXPECT_EQ(ExtractText(*lzh, "file1").size(), 60u);

    I7zArchiveReaderPtr chm = Open(testsupport::DataPath("archives/chm/testChm.chm"));
    const Listing help = List(*chm);
    // Counts the folder items among the entries of the help file.
    const auto folders = std::count_if(help.begin(), help.end(), [](const auto& entry) { return entry.second.folder; });
    EXPECT_EQ(help.size(), 92u);
    EXPECT_EQ(folders, 2);
    EXPECT_EQ(ExtractText(*chm, "ocx_close.htm").size(), 3408u);
}

TEST_F(ArchiveTest, LegacyNamesAreJapaneseOnlyWhenTheyReadAsJapaneseAndTheRunMayChoose) {
    // "Привет.txt" in KOI8-R and in CP866, "日本.txt" in CP932, "Über.txt" in CP437: no UTF-8 flag.
    const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4.txt", cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2.txt";
    testsupport::ZipBuilder zip;
    // The third argument false is what leaves the UTF-8 flag unset, so the reader must choose a
    // code page itself.
    zip.AddStored(koi8, "k", false);
    zip.AddStored(cp866, "c", false);
    zip.AddStored("\x93\xFA\x96\x7B.txt", "j", false);
    // The literal is split so that the hex escape ends after one byte; in "\x9Aber" the letters b
    // and e would be read as further hex digits.
    zip.AddStored("\x9A" "ber.txt", "u", false);
    zip.Save(work / "legacy.zip");
    // Opens the archive afresh on each call, so each listing uses the charset set at that moment.
    auto names = [&] {
        I7zArchiveReaderPtr reader = Open(work / "legacy.zip");
        std::vector<std::string> out;
        for (int32_t i = 0; i < reader->ItemCount(); ++i) out.push_back(reader->ItemPath(i));
        return out;
    };
    // Automatic: Japanese where it reads as Japanese, the zip standard's CP437 for the rest.
    const std::vector<std::string> automatic = names();
    ASSERT_EQ(automatic.size(), 4u);
    EXPECT_EQ(automatic[2], "日本.txt");
    EXPECT_EQ(automatic[3], "Über.txt");
    // Read as CP932 these would be half-width katakana and stray kanji: CP437 reads them instead.
    auto halfWidthKatakana = [](const std::string& text) {
        // Checks every window of three bytes for the UTF-8 lead bytes named in the comment above.
        for (size_t i = 0; i + 2 < text.size(); ++i)
            if ((text[i] == '\xEF' && text[i + 1] == '\xBD' && uint8_t(text[i + 2]) >= 0xA1) ||
                (text[i] == '\xEF' && text[i + 1] == '\xBE' && uint8_t(text[i + 2]) <= 0x9F))
                return true;
        return false;
    };
    // Indices 0 and 1 are the two Cyrillic names, read in automatic mode.
    for (size_t i : {0u, 1u}) {
        EXPECT_TRUE(IsValidUtf8(automatic[i])) << i;
        EXPECT_FALSE(halfWidthKatakana(automatic[i])) << automatic[i];
        EXPECT_NE(automatic[i], "Привет.txt");  // which Cyrillic code page is the user's to say
    }
    // SetLegacyNameCharset returns true for a known name, and the choice holds for later opens.
    ASSERT_TRUE(SetLegacyNameCharset("KOI8-R"));
    EXPECT_EQ(names()[0], "Привет.txt");
    ASSERT_TRUE(SetLegacyNameCharset("CP866"));
    EXPECT_EQ(names()[1], "Привет.txt");
    // An unknown name is refused, and the previous choice stays in force.
    EXPECT_FALSE(SetLegacyNameCharset("NO-SUCH-CHARSET"));
    EXPECT_EQ(LegacyNameCharset(), "CP866");
    // An empty name returns to automatic detection.
    ASSERT_TRUE(SetLegacyNameCharset(""));
    EXPECT_EQ(names()[2], "日本.txt");
}

TEST_F(ArchiveTest, AnItemWithAnEmptyNameIsNamedAfterTheArchive) {
    // A cab written byte by byte: one stored folder, one file whose stored name is empty.
    const std::string data = "hello cab\n";
    // Little-endian writers: the low byte goes first.
    auto le16 = [](std::string& out, unsigned v) { out += char(v & 0xFF), out += char(v >> 8); };
    auto le32 = [&](std::string& out, unsigned v) { le16(out, v & 0xFFFF), le16(out, v >> 16); };
    std::string file;  // CFFILE: size, offset in folder, folder, date, time, attributes, name
    le32(file, unsigned(data.size())), le32(file, 0), le16(file, 0), le16(file, 0x5821), le16(file, 0x6000), le16(file, 0x20);
    file += '\0';
    // The header is 36 bytes (4 signature, five 4-byte fields, 2 version bytes, five 2-byte
    // fields) and the folder entry 8, so files start at 44; the 17-byte file entry then puts the
    // data at 61.
    const unsigned filesAt = 36 + 8, dataAt = filesAt + unsigned(file.size());
    std::string block;  // CFDATA: no checksum, packed and unpacked sizes, the bytes
    le32(block, 0), le16(block, unsigned(data.size())), le16(block, unsigned(data.size()));
    block += data;
    std::string cab = "MSCF";
    // After the signature: zero, total cabinet size (61 + 18 = 79), zero, offset of the file
    // entries, zero.
    le32(cab, 0), le32(cab, dataAt + unsigned(block.size())), le32(cab, 0), le32(cab, filesAt), le32(cab, 0);
    cab += char(3), cab += char(1);
    // Counts of one folder and one file, then three zero fields.
    le16(cab, 1), le16(cab, 1), le16(cab, 0), le16(cab, 0), le16(cab, 0);
    le32(cab, dataAt), le16(cab, 1), le16(cab, 0);  // CFFOLDER, stored
    testsupport::WriteFile(work / "nameless.cab", cab + file + block);
    I7zArchiveReaderPtr reader = Open(work / "nameless.cab");
    ASSERT_EQ(reader->ItemCount(), 1);
    // The nameless item takes the archive's file name without its extension.
    EXPECT_EQ(reader->ItemPath(0), "nameless");
    EXPECT_EQ(ExtractText(*reader, "nameless"), data);
}

TEST_F(ArchiveTest, LzhNamesStoredAsUtf16AreRead) {
    // LHA for Windows writes each name twice: in the code page, where characters it cannot hold
    // become "_", and as UTF-16 in extensions 0x44 (name) and 0x45 (folder).
    auto le16 = [](std::string& out, unsigned v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
    auto le32 = [&](std::string& out, unsigned v) { le16(out, v & 0xFFFF), le16(out, v >> 16); };
    auto utf16 = [&](const std::u16string& text) {
        std::string out;
        for (char16_t c : text) le16(out, c);
        return out;
    };
    // Each byte is XORed in and then shifted out low bit first with the reflected polynomial
    // 0xA001.
    auto crc16 = [](const std::string& data) {  // CRC-16/ARC, the LZH data check
        unsigned crc = 0;
        for (unsigned char byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        return crc;
    };
    // Extension records: type, data, size of the next record (0 ends the chain).
    auto chain = [&](const std::vector<std::pair<int, std::string>>& exts) {
        std::string out;
        for (size_t i = 0; i < exts.size(); ++i) {
            out += char(exts[i].first);
            out += exts[i].second;
            // Each record ends with the size of the next one, which is its data plus one type byte
            // and two size bytes (hence +3); the last record writes 0.
            le16(out, i + 1 < exts.size() ? unsigned(exts[i + 1].second.size() + 3) : 0);
        }
        return out;
    };
    // Assembles a level 2 header: total header size, method, packed and unpacked sizes, a time
    // word, an attribute byte, the level, the data CRC, an OS letter and the size of the first
    // extension record.
    auto level2 = [&](const std::string& method, const std::string& data, const std::vector<std::pair<int, std::string>>& exts) {
        const std::string rest = chain(exts);
        std::string h;
        // 26 fixed bytes precede the chain: 2 size + 5 method + 12 sizes and time + 2 attribute
        // and level + 2 CRC + 1 OS + 2 first-extension size.
        le16(h, unsigned(26 + rest.size()));
        h += method;
        le32(h, unsigned(data.size())), le32(h, unsigned(data.size())), le32(h, 0x5F000000u);
        h += char(0x20), h += char(2);
        le16(h, crc16(data));
        h += 'w';
        le16(h, exts.empty() ? 0 : unsigned(exts[0].second.size() + 3));
        // The data follows the header directly; -lh0- stores it unpacked, and the -lhd- folder has
        // none.
        return h + rest + data;
    };
    // A level 1 header starts with its base size and an 8-bit sum of the base bytes, and carries
    // the code-page name inline.
    auto level1 = [&](const std::string& name, const std::string& data, const std::vector<std::pair<int, std::string>>& exts) {
        const std::string rest = chain(exts);
        std::string base;
        base += "-lh0-";
        // At level 1 the packed size covers the extension records as well as the data.
        le32(base, unsigned(data.size() + rest.size())), le32(base, unsigned(data.size())), le32(base, 0x51210000u);
        base += char(0x20), base += char(1), base += char(name.size());
        base += name;
        le16(base, crc16(data));
        base += 'w';
        le16(base, exts.empty() ? 0 : unsigned(exts[0].second.size() + 3));
        unsigned sum = 0;
        for (unsigned char c : base) sum += c;
        // Only the base part is counted in the size byte and the sum; the extension chain and the
        // data follow it.
        return std::string(1, char(base.size())) + char(sum & 0xFF) + base + rest + data;
    };
    const std::string photo = "picture bytes\n", note = "a note\n";
    // A folder item whose code-page folder field holds only substitute characters, while record
    // 0x45 carries the real name.
    std::string lzh = level2("-lhd-", "", {{0x02, "__\xFF"}, {0x45, utf16(u"写真")}});
    lzh += level2("-lh0-", photo, {{0x01, "___.txt"}, {0x02, "__\xFF"}, {0x44, utf16(u"日本語.txt")}, {0x45, utf16(u"写真\\")}});
    // A level 1 item whose inline name has its first character substituted; the UTF-16 record
    // holds the real name.
    lzh += level1("_ber.txt", note, {{0x44, utf16(u"Über.txt")}});
    // A plain ASCII name with no UTF-16 record must still read as stored.
    lzh += level2("-lh0-", note, {{0x01, "plain.txt"}});
    // A zero byte where the next header size would be ends the archive.
    lzh += '\0';
    testsupport::WriteFile(work / "names.lzh", lzh);
    I7zArchiveReaderPtr reader = Open(work / "names.lzh");
    ASSERT_EQ(reader->ItemCount(), 4);
    EXPECT_EQ(reader->ItemPath(0), "写真");
    EXPECT_TRUE(reader->ItemIsFolder(0));
    // The 0x45 folder of item 1 ends in a backslash, yet the path joins it with a single "/".
    EXPECT_EQ(reader->ItemPath(1), "写真/日本語.txt");
    EXPECT_EQ(reader->ItemName(1), "日本語.txt");
    EXPECT_EQ(reader->ItemPath(2), "Über.txt");
    EXPECT_EQ(reader->ItemPath(3), "plain.txt");
    EXPECT_EQ(ExtractText(*reader, "写真/日本語.txt"), photo);
    EXPECT_EQ(ExtractText(*reader, "Über.txt"), note);

    // Cut inside the third header: the plug-in lists what it can, the names never go astray.
    testsupport::WriteFile(work / "cut.lzh", lzh.substr(0, lzh.find("_ber.txt") + 4));
    try {
        I7zArchiveReaderPtr cut = Open(work / "cut.lzh");
        for (int32_t i = 0; i < cut->ItemCount(); ++i) EXPECT_FALSE(cut->ItemPath(i).empty()) << i;
    } catch (const EOV7zException&) {
        // Refusing the damaged archive is as good.
    }
}
