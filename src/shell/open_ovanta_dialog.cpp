#include "shell/open_ovanta_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QSplitter>
#include <QTreeView>

#include "core/string_utils.h"

void TOpenOvantaDialog::SetAutoSetFilter(bool value) {
    autoSetFilter_ = value;
    if (value) RebuildFilter();
}

void TOpenOvantaDialog::SetAutoSetFilterFileType(int value) {
    autoSetFilterFileType_ = value;
    if (autoSetFilter_) RebuildFilter();
}

void TOpenOvantaDialog::RebuildFilter() {
    Filter = BuildDialogFilter(false, ShowFormats, ExtendedFilters,
                               autoSetFilterFileType_ > 0 ? TFileType(autoSetFilterFileType_) : 0);
}

QStringList TOpenOvantaDialog::QtNameFilters(const std::string& filter) {
    QStringList result;
    const std::vector<std::string> parts = ov::SplitText(filter, '|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string caption = parts[i];
        // The caption's own bracket may show only some of the patterns: it gives way to all.
        if (!caption.empty() && caption.back() == ')') {
            const size_t open = caption.rfind(" (");
            if (open != std::string::npos) caption.resize(open);
        }
        std::string patterns;
        for (const std::string& pattern : ov::SplitText(parts[i + 1], ';')) {
            if (pattern.empty()) continue;
            if (!patterns.empty()) patterns += ' ';
            patterns += pattern == "*.*" ? "*" : pattern;  // Qt's "*.*" would skip names without a dot
        }
        result << QString::fromStdString(caption + " (" + patterns + ")");
    }
    return result;
}

namespace {

// Qt's own widths, and those it saved from a smaller dialog, cut the size, type and date
// ("Zip…ive"): give each at least room for its longest usual text, and the places list room for
// "Computer". Wider columns the user chose stay.
void WidenColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>("treeView");
    if (view) {
        const QFontMetrics metrics(view->font());
        const int padding = 3 * metrics.averageCharWidth() + 8;
        const QString date = QLocale::system().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
        const QString samples[] = {"1023.99 MiB", "Tar archive (gzip-compressed)", date};
        for (int column = 1; column <= 3; ++column) {
            const int needed = metrics.horizontalAdvance(samples[column - 1]) + padding;
            if (view->header()->sectionSize(column) < needed) view->header()->resizeSection(column, needed);
        }
    }
    if (auto* splitter = dialog.findChild<QSplitter*>("splitter")) {
        const int places = QFontMetrics(splitter->font()).horizontalAdvance("Computer") + 64;
        if (splitter->sizes().value(0) < places) splitter->setSizes({places, dialog.width() - places});
    }
}

}  // namespace

std::unique_ptr<QFileDialog> TOpenOvantaDialog::MakeDialog() {
    if (autoSetFilter_) RebuildFilter();
    auto dialog = std::make_unique<QFileDialog>(parent_, QString::fromStdString(Title));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Room for the name, size, type and date columns without cutting them.
    dialog->resize(980, 580);
    WidenColumns(*dialog);
    const QStringList filters = QtNameFilters(Filter);
    dialog->setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog->selectNameFilter(filters[FilterIndex - 1]);
    if (!FileName.empty()) {
        const QFileInfo initial(QString::fromStdString(FileName));
        dialog->setDirectory(initial.absolutePath());
        dialog->selectFile(initial.fileName());
    }
    return dialog;
}

bool TOpenOvantaDialog::Execute() {
    const std::unique_ptr<QFileDialog> dialog = MakeDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
    FileName = dialog->selectedFiles().front().toStdString();
    const int index = int(dialog->nameFilters().indexOf(dialog->selectedNameFilter()));
    if (index >= 0) FilterIndex = index + 1;
    return true;
}
