/*
 * Shared helpers for the archive tests. Each test first loads the plug-in under a fixed time zone.
 * It then writes a small source tree once per temporary folder, gives its entries fixed
 * modification times, and builds archives from it with shell commands run inside that tree.
 * Readers and catalogues are checked by extracting single items into memory streams and comparing
 * their bytes as text.
 */
#include "archive_test_fixture.h"

#include "archive/archive_catalog.h"

#include <cstdlib>
#include <ctime>

#include "archive/seven_zip_library.h"
#include "core/stream.h"

namespace archivetest {

std::string DeepBytes() {
    std::string bytes(1000, '\0');
    // Byte i is i*7 mod 256. Because 7 is odd, the first 256 bytes take every value once; for
    // example, byte 37 is 259 mod 256 = 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 % 256);
    return bytes;
}

void LoadPlugInForTests() {
    // TZ is set and tzset is called before the plug-in loads, so local-time conversions in every
    // test use the same zone.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    SetArchivePlugInFallbackPlaces({"/usr/lib/p7zip/7z.so"});
    ASSERT_TRUE(LoadArchivePlugIn(false, "")) << "the 7-Zip plug-in of p7zip-full is missing";
}

void ArchiveTest::SetUp() { LoadPlugInForTests(); }

std::string ArchiveTest::SourceTree() {
    const std::string src = work / "src";
    // The tree is written only when it is missing, so repeated calls within one test reuse it and
    // keep the times already set.
    if (!testsupport::Exists(src)) {
        testsupport::WriteFile(src + "/top.txt", kTopText);
        testsupport::WriteFile(src + "/sub/inner.txt", kInnerText);
        testsupport::WriteFile(src + "/sub/deeper/d.bin", DeepBytes());
        testsupport::Run("touch -d @1714564800 top.txt sub sub/deeper sub/deeper/d.bin && touch -d @1705320000 sub/inner.txt",
                         src);
    }
    return src;
}

void ArchiveTest::MakeArchive(const std::string& command) {
    ASSERT_EQ(testsupport::Run(command, SourceTree()), 0) << command;
}

I7zArchiveReaderPtr ArchiveTest::Open(const std::string& path, const std::string& password, bool prompt) {
    return OpenArchiveReader(path, ArchiveFormatForFile(path), password, prompt);
}

std::string ArchiveTest::ExtractText(I7zArchiveReader& reader, const std::string& innerPath) {
    const int32_t index = reader.IndexOfPath(innerPath);
    // A path that is not found yields a marker string instead of throwing, so a failing comparison
    // names the missing path.
    if (index < 0) return "<missing " + innerPath + ">";
    TOVMemoryStream out;
    reader.ExtractToStream(index, out, false);
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace archivetest

namespace testsupport {
bool ExtractInto(TOVArchiveCatalog& catalog, int32_t index, TOVStream& target, std::string& error) {
    error = catalog.ExtractItem(index, target).Message;
    return error.empty();
}
}  // namespace testsupport

std::string archivetest::StreamText(TOVStream& stream) {
    std::string text(size_t(std::max<int64_t>(0, stream.Size())), '\0');
    stream.Seek(0, TSeekOrigin::soBeginning);
    // The read is limited to the reported size, and the string is shrunk to what Read actually
    // returned. A negative size or read count leaves an empty string.
    text.resize(size_t(std::max<int64_t>(0, stream.Read(text.data(), int64_t(text.size())))));
    return text;
}
