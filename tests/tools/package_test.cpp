// The Debian package made from this tree, and the version both programs print.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using Result = testsupport::CommandResult;

TEST(Version, BothProgramsPrintTheProjectsVersion) {
    const Result program = testsupport::RunCapture("env -i " QUORVIX_PROGRAM " --version");
    EXPECT_EQ(program.status, 0);
    EXPECT_EQ(program.out, "quorvix " QUORVIX_EXPECTED_VERSION "\n");
    const Result tool = testsupport::RunCapture(QUORVIX_TOOL " --version");
    EXPECT_EQ(tool.status, 0);
    EXPECT_EQ(tool.out, "quorvix-tool " QUORVIX_EXPECTED_VERSION "\n");
}

// Builds the package from the build tree into a fresh temporary folder: QUORVIX_PACKAGE_TREE tells
// scripts/make-deb.sh which tree to pack, and the folder path is its one argument. If the script
// fails, the test stops and prints everything the script wrote.
TEST(Package, HoldsTheProgramsAndWhatTheDesktopReads) {
    testsupport::TempDir out;
    const Result made = testsupport::RunCapture("QUORVIX_PACKAGE_TREE=" QUORVIX_BUILD_TREE " " QUORVIX_SOURCE_DIR
                                                "/scripts/make-deb.sh " + out.Path());
    ASSERT_EQ(made.status, 0) << made.out;
    const Result arch = testsupport::RunCapture("dpkg --print-architecture");
    // The file name is quorvix_VERSION_ARCH.deb. ARCH is the first line of dpkg
    // --print-architecture with its newline cut off, so on amd64 "amd64\n" becomes "amd64" and the
    // name is quorvix_VERSION_amd64.deb.
    const std::string deb = out / ("quorvix_" QUORVIX_EXPECTED_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb");
    ASSERT_TRUE(testsupport::Exists(deb)) << made.out;

    // The listing is checked line by line, so a missing file reports its own name and the whole
    // listing instead of stopping at the first.
    const Result list = testsupport::RunCapture("dpkg-deb -c " + deb);  // "MODE OWNER SIZE DATE TIME PATH" lines
    ASSERT_EQ(list.status, 0) << list.out;
    for (const char* file : {
             "./usr/bin/quorvix", "./usr/bin/quorvix-tool", "./usr/share/applications/quorvix.desktop",
             "./usr/share/metainfo/io.github.quorvix.Quorvix.metainfo.xml", "./usr/share/mime/packages/quorvix.xml",
             "./usr/share/thumbnailers/quorvix.thumbnailer", "./usr/share/icons/hicolor/scalable/apps/quorvix.svg",
             "./usr/share/icons/hicolor/16x16/apps/quorvix.png", "./usr/share/icons/hicolor/48x48/apps/quorvix.png",
             "./usr/share/icons/hicolor/256x256/apps/quorvix.png", "./usr/share/icons/hicolor/512x512/apps/quorvix.png",
             "./usr/share/man/man1/quorvix.1.gz", "./usr/share/man/man1/quorvix-tool.1.gz",
             "./usr/share/doc/quorvix/copyright", "./usr/share/doc/quorvix/changelog.gz"}) {
        // Each path gets a space before it and a newline after it, so it only matches as the
        // complete last column of a listing line. "./usr/bin/quorvix" therefore does not match
        // inside "./usr/bin/quorvix-tool", where the next character is '-' and not a newline.
        const std::string line = std::string(file).insert(0, 1, ' ').append(1, '\n');
        EXPECT_NE(list.out.find(line), std::string::npos) << file << " not in\n" << list.out;
    }

    // Installed where the package puts it, the thumbnailer names the installed tool.
    ASSERT_EQ(testsupport::Run("dpkg-deb -x " + deb + " " + out / "root"), 0);
    // The thumbnailer file is read from the unpacked package rather than from the source tree, so
    // the check covers what the packaging step wrote into it.
    const std::string thumbnailer = testsupport::ReadFile(out / "root/usr/share/thumbnailers/quorvix.thumbnailer");
    EXPECT_NE(thumbnailer.find("Exec=/usr/bin/quorvix-tool thumbnail -s %s %i %o\n"), std::string::npos) << thumbnailer;
    const Result version = testsupport::RunCapture("dpkg-deb -f " + deb + " Version");
    // The Version control field must equal the build's expected version exactly, followed by a
    // single newline.
    EXPECT_EQ(version.out, QUORVIX_EXPECTED_VERSION "\n");
    // Read off the libraries the programs link, not written by hand.
    const Result depends = testsupport::RunCapture("dpkg-deb -f " + deb + " Depends");
    // Only the two package names are looked for anywhere in the Depends field; their version
    // constraints and order are not checked.
    EXPECT_NE(depends.out.find("libqt6widgets6"), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libarchive13"), std::string::npos) << depends.out;
}

}  // namespace
