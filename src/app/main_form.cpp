#include "app/main_form.h"

#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/startup_provisioning.h"
#include "archive/archive_entry_provider.h"
#include "archive/archive_path.h"
#include "core/string_utils.h"
#include "archive/seven_zip_library.h"
#include "codecs/builtin_codecs.h"
#include "core/global_settings.h"
#include "archive/seven_zip_reader.h"
#include "mview/ovanta_mio.h"
#include "platform/input_box.h"
#include "platform/message_box.h"
#include "platform/open_copies.h"
#include "platform/shell_execute.h"
#include "shell/file_drag_drop.h"

const char* const kProductAddress = "https://www.quorvix.app";
const char* const kPlugInDownloadAddress = "https://www.7-zip.org/download.html";

namespace {

// A label that reports clicks (the banner's address).
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (OnClick) OnClick();
    }
};

QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);  // owned by its parent widget
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    BuildFrame();
    FormCreate();
}

void TForm1::BuildFrame() {
    setObjectName("Form1");
    setWindowTitle(QString("Quorvix Demo - ") + kProductAddress);
    QFont font("Segoe UI");
    font.setPixelSize(11);
    setFont(font);
    resize(1161, 828);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlDownload_ = MakePanel(this, "pnlDownload");
    pnlDownload_->setFixedHeight(41);
    pnlDownload_->setAutoFillBackground(true);
    QPalette yellow = pnlDownload_->palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 128));
    pnlDownload_->setPalette(yellow);
    auto* banner = new QHBoxLayout(pnlDownload_);
    banner->setContentsMargins(16, 9, 16, 9);
    banner->setSpacing(14);
    QFont bannerFont("Segoe UI");
    bannerFont.setPixelSize(16);
    bannerFont.setBold(true);
    label2_ = new QLabel(QString::fromUtf8("Download the \"Ovanta ZIP Plug-In\" from:"), pnlDownload_);
    label2_->setObjectName("Label2");
    label2_->setFont(bannerFont);
    auto* address = new TClickLabel(QString(kPlugInDownloadAddress), pnlDownload_);
    lblDownload_ = address;
    lblDownload_->setObjectName("lblDownload");
    QFont linkFont = bannerFont;
    linkFont.setUnderline(true);
    lblDownload_->setFont(linkFont);
    lblDownload_->setCursor(Qt::PointingHandCursor);
    QPalette link = lblDownload_->palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Highlight));
    lblDownload_->setPalette(link);
    address->OnClick = [this] { lblDownloadClick(); };
    banner->addWidget(label2_);
    banner->addWidget(lblDownload_);
    banner->addStretch(1);

    pnlMain_ = MakePanel(this, "pnlMain");
    pnlMain_->setFixedHeight(110);
    auto* commands = new QGridLayout(pnlMain_);
    commands->setContentsMargins(0, 4, 8, 4);
    auto* styleLabel = new QLabel("View Style:", pnlMain_);
    styleLabel->setObjectName("Label1");
    cmbStyle_ = new QComboBox(pnlMain_);
    cmbStyle_->setObjectName("cmbStyle");
    cmbStyle_->addItems({"Thumbnails", "Details", "Columns", "Filenames"});
    cmbStyle_->setMaxVisibleItems(15);
    cmbStyle_->setMinimumWidth(200);
    styleLabel->setBuddy(cmbStyle_);
    commands->addWidget(styleLabel, 2, 0);
    commands->addWidget(cmbStyle_, 2, 1);
    commands->setColumnStretch(2, 1);
    progressBar1_ = new QProgressBar(pnlMain_);
    progressBar1_->setObjectName("ProgressBar1");
    progressBar1_->setRange(0, 100);
    progressBar1_->setFixedWidth(328);
    // Showing and hiding the bar must not move the buttons.
    QSizePolicy keep = progressBar1_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar1_->setSizePolicy(keep);
    progressBar1_->setVisible(false);
    btnCancel_ = new QPushButton("Cancel", pnlMain_);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setSizePolicy(keep);
    btnCancel_->setVisible(false);
    btnExtractFile_ = new QPushButton("Extract Selected Files to...", pnlMain_);
    btnExtractFile_->setObjectName("btnExtractFile");
    btnExtractAll_ = new QPushButton("Extract All Files To...", pnlMain_);
    btnExtractAll_->setObjectName("btnExtractAll");
    commands->addWidget(progressBar1_, 1, 3);
    commands->addWidget(btnCancel_, 1, 4);
    commands->addWidget(btnExtractFile_, 2, 3, Qt::AlignRight);
    commands->addWidget(btnExtractAll_, 2, 4);
    connect(btnExtractFile_, &QPushButton::clicked, this, [this] { btnExtractFileClick(); });
    connect(btnExtractAll_, &QPushButton::clicked, this, [this] { btnExtractAllClick(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(cmbStyle_, &QComboBox::currentIndexChanged, this, [this] { cmbStyleChange(); });
    panel1_ = MakePanel(this, "Panel1");
    // The work area: folder tree, thumbnail view and preview, left to right, between splitters.
    // The tree and the thumbnail view take their places here until they are built.
    auto* work = new QHBoxLayout(panel1_);
    work->setContentsMargins(8, 8, 8, 8);
    auto* splitter = new QSplitter(Qt::Horizontal, panel1_);
    splitter->setHandleWidth(8);
    ovFolderTree1_ = new TOVFolderTree(splitter);
    ovFolderTree1_->setObjectName("OVFolderTree1");
    ovantaMView1_ = new TOvantaMView(splitter);
    ovantaMView1_->setObjectName("OvantaMView1");
    ovantaView1_ = new TOvantaView(splitter);
    ovantaView1_->setObjectName("OvantaView1");
    splitter->addWidget(ovFolderTree1_);
    splitter->addWidget(ovantaMView1_);
    splitter->addWidget(ovantaView1_);
    splitter->setSizes({177, 589, 363});
    splitter->setStretchFactor(1, 1);
    work->addWidget(splitter);

    layout->addWidget(pnlDownload_);
    layout->addSpacing(8);
    auto* mainRow = new QHBoxLayout();
    mainRow->setContentsMargins(8, 0, 0, 0);
    mainRow->addWidget(pnlMain_);
    layout->addLayout(mainRow);
    layout->addWidget(panel1_, 1);
}

void TForm1::FormCreate() {
    SetPasswordInputQuery([](const std::string& caption, const std::string& label, std::string& text) {
        return ov::InputQuery(caption, label, text, /*masked=*/true);
    });
    ProvidePlugInFiles(ovpiArchive);
    InstallArchivePlugInLoader();
    GlobalSettings().LoadPlugIns(std::string(), ovpiArchive);
    // Image loading knows the codecs and the archives only through what is registered here.
    RegisterBuiltInFileFormats();
    RegisterArchiveEntrySource();
    pnlDownload_->setVisible(!(GlobalSettings().LoadedPlugIns() & ovpiArchive));

    WarmUpIcons();
    // Copies opened by earlier runs a day ago or more are no longer held by their applications.
    RemoveStaleOpenCopies();
    ovOpenFolderDialog1_.Caption = "Destination to Extract Zip";
    ovOpenFolderDialog1_.Owner = this;
    fileDrop_ = new TOVFileDragDrop(this);  // owned by the window
    fileDrop_->DropActions = ovdaCopy;     // opening never moves the file
    fileDrop_->SetDropControl(this);
    fileDrop_->SetDropEnabled(true);
    fileDrop_->OnFileDrop = [this](TOVFileDragDrop&, int, int, const std::vector<std::string>& files, int) {
        FormFileDrop(files);
    };
    // Extraction reports through the view's I/O object.
    ovantaMView1_->MIO().OnProgress = [this](TOvantaMIO&, int percent) { OvantaMView1Progress(percent); };
    ovantaMView1_->MIO().OnFinishWork = [this](TOvantaMIO&) { OvantaMView1FinishWork(); };
    // The tree is empty until an archive is opened; then it is rooted at the archive.
    ovFolderTree1_->SetRootPIDL(ovpdNone);
    ovFolderTree1_->ViewTypes |= ovvtZipFiles;
    ovFolderTree1_->OnFolderChange = [this](TOVFolderTree&, const std::string& folder) { OVFolderTree1FolderChange(folder); };
    ovantaMView1_->OnDblClick = [this](TOVCustomMView&) { OvantaMView1DblClick(); };
    // The thumbnail view: 130 x 130 cells with the name under the picture, cell-size copies
    // scaled with the fast linear filter, pictures kept only as those copies.
    ovantaMView1_->SetTextMargin(3);
    ovantaMView1_->ThumbnailsBackground = ovantaMView1_->palette().color(QPalette::Base);
    ovantaMView1_->AutoAdjustStyle = true;
    ovantaMView1_->SetStyle(ovmsFlat);
    ovantaMView1_->ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
    ovantaMView1_->ThumbnailDisplayFilter = rfFastLinear;
    ovantaMView1_->SetThumbWidth(130);
    ovantaMView1_->SetThumbHeight(130);
    ovantaMView1_->StoreType = ovtFastThumb;
    ovantaMView1_->MouseWheelParams().Action = ovmwVScroll;
    ovantaMView1_->MouseWheelParamsAlt().Action = ovmwZoomView;
    // The next screen loads while this one is looked at: scrolling down finds it ready.
    ovantaMView1_->LookAheadCount = -1;
    ovantaMView1_->SetShowThumbnailHint(true);
    ovantaMView1_->EnableMultiSelect = true;
    ovantaMView1_->MultiSelectionOptions = ovmoRegion | ovmoOptimizeForDragging | ovmoSelectOnRightClick;

    // The preview: fitted pictures on black, dragged to scroll, loaded on a loader thread.
    ovantaView1_->setCursor(Qt::ArrowCursor);
    ovantaView1_->SetZoomFilter(rfFastLinear);
    ovantaView1_->MouseInteractGeneral = miScroll;
    ovantaView1_->SetBackground(0);  // clBlack
    ovantaView1_->SetAutoShrink(true);
    ovantaView1_->SetAsyncLoading(true);
    ovantaView1_->SetShowButtons(ButtonBit(ovbtPrevious) | ButtonBit(ovbtNext) | ButtonBit(ovbtZoomIn) | ButtonBit(ovbtZoomOut));
    ovantaView1_->ButtonInteraction().AutoHide = true;
    // The selected entry shows in the preview, whose buttons move through the entries.
    ovantaMView1_->SetAttachedOvantaView(ovantaView1_);
}

void TForm1::ShowPicture(const std::string& fileName) {
    if (!ovantaView1_->IO().LoadFromFileByExt(fileName, true)) ovantaView1_->Blank();
}

bool TForm1::OpenArchive(const std::string& fileName, const std::string& innerFolder) {
    try {
        ovFolderTree1_->SetRootPath(fileName);
        ovFolderTree1_->SetRootUsePIDL(false);
        ovFolderTree1_->setEnabled(true);
        if (!innerFolder.empty() && innerFolder != "/") ovFolderTree1_->SetFolder(ArchiveEntryPath(fileName, innerFolder.substr(1)));
    } catch (const std::exception& error) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(error.what()));
        return false;
    }
    setWindowTitle(QString::fromStdString(ov::ExtractFileName(fileName)) + " - Quorvix");
    archiveFile_ = fileName;
    return true;
}

void TForm1::BrowseFolder(const std::string& folder) {
    ovFolderTree1_->SetRootPIDL(ovpdDrives);
    ovFolderTree1_->SetRootUsePIDL(true);
    ovFolderTree1_->setEnabled(true);
    ovFolderTree1_->SetFolder(folder);
}

void TForm1::OVFolderTree1FolderChange(const std::string& folder) {
    ovantaMView1_->Clear();
    if (folder.empty() || !IsArchivePath(folder, false)) return;  // only archives are listed
    try {
        ovantaMView1_->FillFromArchive(ov::IncludeTrailingPathDelimiter(folder), std::string(), ovfAllFiles, std::string(),
                                       true, ovdtNone, ovdtNone, ovdtFilename, true);
    } catch (const std::exception& error) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(error.what()));
        return;
    }
    ovantaMView1_->Sort(ovsbFilename, true, true);
}

void TForm1::OvantaMView1DblClick() {
    const int index = ovantaMView1_->SelectedIndex();
    if (index < 0) return;
    if (ovantaMView1_->EntryKind(index) == 2) {
        ovFolderTree1_->SetFolder(ovantaMView1_->EntryFileName(index));
        return;
    }
    if (ovantaMView1_->MIO().Busy()) return;  // one extraction at a time
    // Each opened entry gets its own private folder: a copy an application holds is never overwritten.
    std::string error;
    const std::string folder = NewOpenCopyFolder(&error);
    if (folder.empty()) {
        ov::ShowMessageBox(this, QString::fromStdString(error));
        return;
    }
    cancelled_ = false;
    openWhenDone_ = ovantaMView1_->MIO().ExtractArchiveEntry(ovantaMView1_->EntryFileName(index), -1, folder, false);
}

void TForm1::FormFileDrop(const std::vector<std::string>& files) {
    for (const std::string& file : files)
        if (IsArchivePath(file, false)) {
            OpenArchive(file);
            return;
        }
}

void TForm1::btnExtractFileClick() {
    if (archiveFile_.empty() || ovantaMView1_->MIO().Busy() || !ovOpenFolderDialog1_.Browse()) return;
    ExtractTo(ovOpenFolderDialog1_.Folder, true);
}

void TForm1::btnExtractAllClick() {
    if (archiveFile_.empty() || ovantaMView1_->MIO().Busy() || !ovOpenFolderDialog1_.Browse()) return;
    ExtractTo(ovOpenFolderDialog1_.Folder, false);
}

bool TForm1::ExtractTo(const std::string& destination, bool selectedOnly) {
    cancelled_ = false;
    openWhenDone_ = false;
    // Selected: every file flat in the destination; all: with the archive's folders.
    return ovantaMView1_->MIO().ExtractArchiveEntries(archiveFile_, selectedOnly, destination, !selectedOnly);
}

void TForm1::btnCancelClick() {
    cancelled_ = true;
    ovantaMView1_->MIO().SetAbortRequested(true);
}

void TForm1::OvantaMView1Progress(int percent) {
    progressBar1_->setValue(percent);
    progressBar1_->setVisible(true);
    btnCancel_->setVisible(ovantaMView1_->MIO().Busy());
}

void TForm1::OvantaMView1FinishWork() {
    progressBar1_->setVisible(false);
    btnCancel_->setVisible(false);
    TOvantaMIO& mio = ovantaMView1_->MIO();
    const bool open = openWhenDone_;
    openWhenDone_ = false;
    if (!mio.Succeeded()) {
        // Silent for what the user chose: Cancel, no password, an empty selection.
        const std::string& error = mio.LastError();
        if (!cancelled_ && !error.empty() && error != kPasswordRequired)
            ov::ShowMessageBox(this, QString::fromStdString("The extraction failed: " + error));
        return;
    }
    if (!open) return;
    const std::string path = mio.WrittenPath();
    if (OnOpenEntry) {
        OnOpenEntry(path);
        return;
    }
    try {
        ShellOpenFile(this, path, sevDefault);
    } catch (const std::exception& error) {
        ov::ShowMessageBox(this, QString::fromStdString(error.what()));
    }
}

void TForm1::cmbStyleChange() {
    static const TOVMStyle styles[] = {ovmsFlat, ovmsFlatAndWide, ovmsColumns, ovmsFilenames};
    const int index = cmbStyle_->currentIndex();
    if (index < 0 || index >= 4) return;
    ovantaMView1_->AutoAdjustStyle = true;
    ovantaMView1_->SetStyle(styles[index]);
}

void TForm1::lblDownloadClick() { ShellOpen(lblDownload_->text().toStdString()); }
