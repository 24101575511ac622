// The main window's side of navigation: its commands handed to TOVNavigation, and what
// navigation asks of the window (the archive shown, its choices, messages, the commands waiting
// while a fill runs).
#include "app/main_form.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include "core/string_utils.h"
#include "core/file_format_registry.h"
#include "shell/ovanta_mio.h"
#include "platform/message_box.h"

// --- the commands ---

bool TForm1::OpenArchive(const std::string& fileName, const std::string& innerFolder, std::function<void()> shown) {
    return navigation_->OpenArchive(fileName, innerFolder, std::move(shown));
}
void TForm1::BrowseFolder(const std::string& folder) { navigation_->BrowseFolder(folder); }
void TForm1::OpenCommandLine(const std::string& path) { navigation_->OpenCommandLine(path); }
void TForm1::btnSelectZipClick() { navigation_->SelectArchive(); }
void TForm1::Refresh() { navigation_->Refresh(); }
void TForm1::Reload() { navigation_->Reload(); }
void TForm1::ShowArchiveFolder(const TOVPlace& where) { navigation_->ShowArchiveFolder(where); }
void TForm1::OVFolderTree1FolderChange(const std::string& folder) { navigation_->TreeFolderChanged(folder); }
void TForm1::btnOpenParentClick() { navigation_->GoUp(); }
void TForm1::OvantaMView1DblClick() { navigation_->EntryActivated(); }
bool TForm1::SelectEntryNamed(const std::string& path, bool scrollToIt) { return navigation_->SelectEntryNamed(path, scrollToIt); }
std::string TForm1::EntryName(int index) const { return navigation_->EntryName(index); }

// --- what navigation asks of the window ---

// The window says what it shows: the folder or the picture by its name.
void TForm1::ShowTitleOf(const std::string& path) {
    std::string name = ov::ExtractFileName(ov::ExcludeTrailingPathDelimiter(path));
    if (name.empty()) name = path.empty() ? std::string() : std::string("/");
    setWindowTitle(name.empty() ? QStringLiteral("Quorvix") : QString::fromStdString(name) + " - Quorvix");
}

void TForm1::ShowArchive(const std::string& fileName) {
    edtZipFile_->setText(QString::fromStdString(fileName));
    setWindowTitle(fileName.empty() ? QStringLiteral("Quorvix")
                                    : QString::fromStdString(ov::ExtractFileName(fileName)) + " - Quorvix");
    if (!fileName.empty()) AttachPreview();
    if (!ovantaMView1_->MIO().Busy()) UpdateArchiveCommands();
}

void TForm1::UpdateArchiveCommands() {
    // Extraction acts on archives only: with a folder on disk shown there is nothing to extract.
    const bool archive = !ArchiveFile().empty();
    btnExtractFile_->setEnabled(archive);
    btnExtractAll_->setEnabled(archive);
}

bool TForm1::ExtractionBusy() const { return ovantaMView1_->MIO().Busy(); }
bool TForm1::FlatView() const { return cmbContent_->currentIndex() != 0; }
bool TForm1::LoadOnDemand() const { return chkLoadOnDemand_->isChecked(); }

void TForm1::AttachPreview() {
    if (chkShowPreview_->isChecked()) ovantaMView1_->SetAttachedOvantaView(ovantaView1_);
}

void TForm1::FillWaits(bool waiting) {
    if (waiting) {
        cancelled_ = false;
        SetCommandsEnabled(false);
        return;
    }
    SetCommandsEnabled(true);
    progressBar1_->setVisible(false);
    btnCancel_->setVisible(false);
    if (closeWhenIdle_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TForm1::ChooseArchive(std::string& fileName) {
    openOvantaDialog1_.SetAutoSetFilterFileType(ftZIP);
    if (!openOvantaDialog1_.Execute()) return false;
    fileName = openOvantaDialog1_.FileName;
    return true;
}

void TForm1::OpenEntry(int index) {
    cancelled_ = false;
    extraction_->OpenEntry(index);
}

void TForm1::Say(const std::string& text) { ov::ShowMessageBox(this, QString::fromStdString(text)); }
