// The open dialog's filter: the archive type first when it is preferred, every pattern inside
// Qt's brackets (so "All Image Files" matches archives and pictures alike), and the dialog set up
// on that filter.
#include "shell/open_ovanta_dialog.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include "support/archive_loading.h"
#include "support/test_support.h"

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
}

// Size, type and date are read whole, and the places list names "Computer" whole.
TEST(OpenOvantaDialog, ColumnsAreNotCut) {
    testsupport::PrepareArchiveLoading();
    testsupport::TempDir folder;
    testsupport::WriteFile(folder / "album.tar.gz", std::string(40000, 'x'));
    testsupport::WriteFile(folder / "photos.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    {  // as a smaller dialog left them
        QFileDialog narrow;
        narrow.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* view = narrow.findChild<QTreeView*>("treeView");
        ASSERT_TRUE(view);
        for (int column = 1; column <= 3; ++column) view->header()->resizeSection(column, 40);
        narrow.findChild<QSplitter*>("splitter")->setSizes({50, 600});
    }
    TOpenOvantaDialog dialog;
    dialog.FileName = folder / "photos.zip";
    const std::unique_ptr<QFileDialog> shown = dialog.MakeDialog();
    shown->show();
    auto* view = shown->findChild<QTreeView*>("treeView");
    auto* model = shown->findChild<QFileSystemModel*>();
    ASSERT_TRUE(view && model);
    QTRY_VERIFY(model->index(QString::fromStdString(folder / "album.tar.gz")).isValid() &&
                model->index(QString::fromStdString(folder / "photos.zip")).isValid());
    const QFontMetrics metrics(view->font());
    for (const char* name : {"album.tar.gz", "photos.zip"}) {
        const QModelIndex row = model->index(QString::fromStdString(folder / name));
        for (int column = 1; column <= 3; ++column) {
            const QString text = model->index(row.row(), column, row.parent()).data().toString();
            EXPECT_GE(view->header()->sectionSize(column), metrics.horizontalAdvance(text) + 8) << name << " " << text.toStdString();
        }
    }
    EXPECT_GE(view->header()->sectionSize(0), 200);
    auto* splitter = shown->findChild<QSplitter*>("splitter");
    ASSERT_TRUE(splitter);
    EXPECT_GE(splitter->sizes().front(), QFontMetrics(splitter->font()).horizontalAdvance("Computer") + 40);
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
