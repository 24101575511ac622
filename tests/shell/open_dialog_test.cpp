// The open dialog's filter: the archive type first when it is preferred, every pattern inside
// Qt's brackets (so "All Image Files" matches archives and pictures alike), and the dialog set up
// on that filter.
#include "shell/open_ovanta_dialog.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include "support/archive_loading.h"

namespace {

TEST(OpenOvantaDialog, ArchiveTypeFirstThenAllImagesThenAllFiles) {
    testsupport::PrepareArchiveLoading();
    TOpenOvantaDialog dialog;
    dialog.SetAutoSetFilterFileType(8292);
    // Every kind of archive that opens, compressed tars, disc images, help files and e-books included.
    const std::string patterns = "*.zip;*.zipx;*.7z;*.rar;*.cbz;*.cbr;*.cb7;*.cbt;*.tar;*.tar.gz;*.tgz;*.tar.bz2;*.tbz2;*.tbz;"
                                 "*.tar.xz;*.txz;*.iso;*.cab;*.chm;*.lzh;*.epub;*.gzip;*.bz2;*.bzip2";
    EXPECT_EQ(dialog.Filter.rfind("Zip Archive (" + patterns + ")|" + patterns + "|All Image Files", 0), 0u) << dialog.Filter;
    const QStringList filters = TOpenOvantaDialog::QtNameFilters(dialog.Filter);
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], "Zip Archive (*.zip *.zipx *.7z *.rar *.cbz *.cbr *.cb7 *.cbt *.tar *.tar.gz *.tgz *.tar.bz2 *.tbz2 "
                          "*.tbz *.tar.xz *.txz *.iso *.cab *.chm *.lzh *.epub *.gzip *.bz2 *.bzip2)");
    EXPECT_TRUE(filters[1].startsWith("All Image Files ("));
    for (const char* pattern : {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.bmp", "*.zip", "*.rar", "*.cbz", "*.tar.gz"})
        EXPECT_TRUE(filters[1].contains(QString(" ") + pattern) || filters[1].contains(QString("(") + pattern)) << pattern;
    EXPECT_EQ(filters[2], "All Files (*)");

    // The caption's own short list gives way to the whole one: what Qt matches is what it shows.
    EXPECT_EQ(TOpenOvantaDialog::QtNameFilters("JPEG Bitmap (*.jpg;*.jpeg)|*.jpg;*.jpeg;*.jpe;*.jif"),
              QStringList{"JPEG Bitmap (*.jpg *.jpeg *.jpe *.jif)"});

    const std::unique_ptr<QFileDialog> shown = dialog.MakeDialog();
    EXPECT_TRUE(shown->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(shown->nameFilters(), filters);
    EXPECT_EQ(shown->selectedNameFilter(), filters[0]);
    EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFile);
    EXPECT_GE(shown->width(), 900);  // its columns are not cut
}

TEST(OpenOvantaDialog, WithoutAPreferenceTheCombinedEntryComesFirst) {
    testsupport::PrepareArchiveLoading();
    TOpenOvantaDialog dialog;
    dialog.SetAutoSetFilterFileType(-1);
    const QStringList filters = TOpenOvantaDialog::QtNameFilters(dialog.Filter);
    ASSERT_GT(filters.size(), 3);
    EXPECT_TRUE(filters[0].startsWith("All Image Files ("));
    EXPECT_EQ(filters[1], "All Files (*)");
}

}  // namespace
