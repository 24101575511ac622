#pragma once
// Shared set-up of the archive reader tests: the plug-in loaded once, a source tree with known
// names, contents and dates, and archives of every kind made from it at run time.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_reader.h"
#include "support/test_support.h"

class TOVStream;

namespace archivetest {

constexpr const char* kTopText = "top level\n";
constexpr const char* kInnerText = "inner file\n";
std::string DeepBytes();  // 1000 bytes, every value

// Loads the system's plug-in (p7zip-full) and sets the zone to one with daylight saving time.
void LoadPlugInForTests();

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override;
    // top.txt (2024-05-01 12:00 UTC), sub/inner.txt (2024-01-15 12:00 UTC), sub/deeper/d.bin.
    std::string SourceTree();
    // Runs a command in the source tree; fails the test when it fails.
    void MakeArchive(const std::string& command);
    I7zArchiveReaderPtr Open(const std::string& path, const std::string& password = "", bool prompt = false);
    std::string ExtractText(I7zArchiveReader& reader, const std::string& innerPath);
    testsupport::TempDir work;
};

// A stream's whole content, read from its start.
std::string StreamText(TOVStream& stream);

}  // namespace archivetest

class TOVArchiveCatalog;
class TOVStream;
namespace testsupport {
// One item into a stream; false with the reason's text in error.
bool ExtractInto(TOVArchiveCatalog& catalog, int32_t index, TOVStream& target, std::string& error);
}  // namespace testsupport
