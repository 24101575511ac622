#include "app/main_form.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/command_area.h"
#include "app/panel.h"
#include "app/reading_places.h"
#include "app/extraction_commands.h"
#include "app/metadata_panel.h"
#include "app/picture_commands.h"
#include "app/startup_provisioning.h"
#include "archive/archive_path.h"
#include "platform/exceptions.h"
#include "core/string_utils.h"
#include "core/file_format_registry.h"
#include "core/global_settings.h"
#include "archive/seven_zip_reader.h"
#include "mview/mview_texts.h"
#include "shell/browsing.h"
#include "shell/ovanta_mio.h"
#include "platform/input_box.h"
#include "platform/message_box.h"
#include "platform/open_copies.h"
#include "platform/shell_execute.h"
#include "platform/start_trace.h"
#include "app/hourglass_handler.h"
#include "shell/file_drag_drop.h"
#include "startup/services.h"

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

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    BuildFrame();
    FormCreate();
}

// The yellow banner above the commands, with the plug-in's address.
void TForm1::BuildBanner() {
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
}

void TForm1::BuildFrame() {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Quorvix"));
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

    BuildBanner();
    BuildCommands();

    panel1_ = MakePanel(this, "Panel1");
    // The work area: folder tree, thumbnail view and preview, left to right, between splitters.
    auto* work = new QHBoxLayout(panel1_);
    work->setContentsMargins(8, 8, 8, 8);
    auto* splitter = new QSplitter(Qt::Horizontal, panel1_);
    splitter->setHandleWidth(8);
    ovFolderTree1_ = new TOVFolderTree(splitter);
    ovFolderTree1_->setObjectName("OVFolderTree1");
    ovantaMView1_ = new TOvantaMView(splitter);
    TOVBrowsing::Of(*ovantaMView1_);  // the fills and the extraction object
    ovantaMView1_->setObjectName("OvantaMView1");
    ovantaView1_ = new TOvantaView(splitter);
    ovantaView1_->setObjectName("OvantaView1");
    splitter->addWidget(ovFolderTree1_);
    splitter->addWidget(ovantaMView1_);
    splitter->addWidget(ovantaView1_);
    // After the preview: its loader threads, which post to the panel, end before it goes.
    metadataPanel_ = new TOVMetadataPanel(splitter);
    metadataPanel_->setMinimumWidth(180);
    metadataPanel_->setVisible(false);
    splitter->addWidget(metadataPanel_);
    splitter->setSizes({240, 526, 363});  // the tree wide enough for ordinary folder names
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

// --- creation ---

void TForm1::FormCreate() {
    navigation_ = std::make_unique<TOVNavigation>(static_cast<TOVNavigationHost&>(*this), *this, *ovantaMView1_,
                                                  *ovFolderTree1_, *btnOpenParent_);
    SetUpServices();
    SetUpTree();
    SetUpGrid();
    SetUpPreview();
    SetUpMenus();
    // 6., 7. Hierarchical content, thumbnails, sorted by name, hints on.
    cmbContent_->setCurrentIndex(0);
    cmbStyle_->setCurrentIndex(0);
    cmbSorting_->setCurrentIndex(1);
    chkShowFileHint_->setChecked(ovantaMView1_->ShowThumbnailHint());
    InstallShortcuts();
    UpdateArchiveCommands();
}


// The password input, the plug-in and codecs, the copies of earlier runs, the folder dialog and drops.
void TForm1::SetUpServices() {
    SetPasswordInputQuery([](const std::string& caption, const std::string& label, std::string& text) {
        return ov::InputQuery(caption, label, text, /*masked=*/true);
    });
    ProvidePlugInFiles(ovpiArchive);
    // Image loading knows the codecs and the archives only through what is registered here.
    pnlDownload_->setVisible(!RegisterQuorvixServices());
    ov::TraceStart("archive plug-in and codecs registered");
    // The icons the grid may need are drawn once the first screen has had the time it needs
    // (a screen that needs one draws it itself).
    QTimer::singleShot(1000, this, [] { WarmUpIcons(); });
    // Copies opened by earlier runs a day ago or more are no longer held by their applications.
    RemoveStaleOpenCopies();
    ovOpenFolderDialog1_.Caption = "Destination to Extract Zip";
    ovOpenFolderDialog1_.Owner = this;
    fileInfo_ = std::make_unique<TOVFileInfoCommand>(*this, *ovantaMView1_);
    extraction_ = std::make_unique<TOVExtractionCommands>(
        *this, *ovantaMView1_, ovOpenFolderDialog1_,
        TOVExtractionCommands::THooks{[this](bool running) { ShowExtracting(running); }, &OnOpenEntry, &OnApplicationFor});
    fileDrop_ = new TOVFileDragDrop(this);  // owned by the window
    fileDrop_->DropActions = ovdaCopy;     // opening never moves the file
    fileDrop_->SetDropControl(this);
    fileDrop_->SetDropEnabled(true);
    fileDrop_->OnFileDrop = [this](TOVFileDragDrop&, int, int, const std::vector<std::string>& files, int) {
        FormFileDrop(files);
    };
}

void TForm1::SetUpTree() {
    // 1. The tree is empty until an archive is chosen; then it is rooted at the archive.
    ovFolderTree1_->SetRootPIDL(ovpdNone);
    ovFolderTree1_->ViewTypes |= ovvtZipFiles;
    ovFolderTree1_->OnFolderChange = [this](TOVFolderTree&, const std::string& folder) { OVFolderTree1FolderChange(folder); };
}

void TForm1::SetUpGrid() {
    // 2. The thumbnail view: 130 x 130 cells with the name under the picture, cell-size copies
    // scaled with the fast linear filter, pictures kept only as those copies.
    ovantaMView1_->SetTextMargin(3);
    ovantaMView1_->ThumbnailsBackground = ovantaMView1_->palette().color(QPalette::Base);
    ovantaMView1_->AutoAdjustStyle = true;
    ovantaMView1_->SetStyle(ovmsFlat);
    ovantaMView1_->ApplyStylePreset(ovmsFlat, ovdtNone, ovdtNone, ovdtFilename, 0, true, true, false, true);
    ovantaMView1_->SetShowThumbnailHint(true);
    ovantaMView1_->ThumbnailDisplayFilter = rfFastLinear;
    ovantaMView1_->SetThumbWidth(130);
    ovantaMView1_->SetThumbHeight(130);
    ovantaMView1_->StoreType = ovtFastThumb;
    ovantaMView1_->EnableMultiSelect = true;
    ovantaMView1_->MultiSelectionOptions = ovmoRegion | ovmoOptimizeForDragging | ovmoSelectOnRightClick;
    ovantaMView1_->MouseWheelParams().Action = ovmwVScroll;
    ovantaMView1_->MouseWheelParamsAlt().Action = ovmwZoomView;
    // Photos from phones and cameras stand upright, in the grid and in the preview.
    ovantaMView1_->AdjustOrientation = true;
    ovantaView1_->IO().Params().SetAdjustOrientation(true);
    // The next screen loads while this one is looked at: scrolling down finds it ready.
    ovantaMView1_->LookAheadCount = -1;
    ovantaMView1_->OnDblClick = [this](TOVCustomMView&) { OvantaMView1DblClick(); };
    ovantaMView1_->OnHeaderClick = [this](TOVCustomMView&, TOVOvantaMViewDefaultText column) { SortByColumn(column); };
    // Long names that share their beginning stay apart: shortened in the middle, as file managers do.
    ovantaMView1_->TruncSide = ovmtsMiddle;
    ovantaMView1_->OnImageLoaded = [this](TOVCustomMView&, int index) {
        FileInfoPictureSettled(index);
        // Sorted by the date taken: the camera dates learnt from the pictures take their places,
        // once the thumbnails have paused.
        if (cmbSorting_->currentIndex() == kSortingDateTaken && ovantaMView1_->EntryDateTaken(index) > 0)
            resortTimer_.start();
    };
    resortTimer_.setSingleShot(true);
    resortTimer_.setInterval(600);
    connect(&resortTimer_, &QTimer::timeout, this, [this] {
        if (cmbSorting_->currentIndex() == kSortingDateTaken) Resort(false);
    });
    ovantaMView1_->OnImageLoadFailed = [this](TOVCustomMView&, int index) { FileInfoPictureSettled(index); };
    // Folders on disk arrive in batches.
    // The style list names the style the grid shows, whoever changed it (Ctrl+wheel does too).
    ovantaMView1_->OnStyleChanged = [this](TOVCustomMView& view) {
        static const TOVMStyle styles[] = {ovmsFlat, ovmsFlatAndWide, ovmsColumns, ovmsFilenames};
        const auto at = std::find(std::begin(styles), std::end(styles), view.Style());
        cmbStyle_->setCurrentIndex(at == std::end(styles) ? 0 : int(at - std::begin(styles)));  // large: thumbnails
    };
    // Fills without on-demand loading and extractions report to the progress bar.
    ovantaMView1_->OnProgress = [this](TOvantaMView&, int percent) { OvantaMView1Progress(percent); };
    ovantaMView1_->OnFinishWork = [this](TOvantaMView&) { OvantaMView1FinishWork(); };
    ovantaMView1_->MIO().OnProgress = [this](TOvantaMIO&, int percent) { OvantaMView1Progress(percent); };
    ovantaMView1_->MIO().OnFinishWork = [this](TOvantaMIO&) { OvantaMView1FinishWork(); };
}

void TForm1::SetUpPreview() {
    // 3. The preview: fitted pictures on black, dragged to scroll, loaded on a loader thread,
    // with buttons that appear over their own strip.
    ovantaView1_->setCursor(Qt::ArrowCursor);
    ovantaView1_->SetZoomFilter(rfFastLinear);
    ovantaView1_->MouseInteractGeneral = miScroll;
    ovantaView1_->SetBackground(0);  // clBlack
    ovantaView1_->SetShowButtons(ButtonBit(ovbtPrevious) | ButtonBit(ovbtNext) | ButtonBit(ovbtZoomIn) | ButtonBit(ovbtZoomOut));
    ovantaView1_->ButtonInteraction().AutoHide = true;
    // 4. The selected entry shows in the preview, whose buttons move through the entries.
    ovantaMView1_->SetAttachedOvantaView(ovantaView1_);
    // 5.
    ovantaView1_->SetAutoShrink(true);
    ovantaView1_->SetAsyncLoading(true);
    ovantaView1_->ReducedLoads = true;  // a large picture shows at once, decoded for the area it has
    // The current picture full screen: F11, a double-click on the preview, or the slideshow.
    fullScreen_ = std::make_unique<TOVFullScreen>(*ovantaMView1_, *ovantaView1_, *this);
    reader_ = std::make_unique<TOVReader>(*ovantaMView1_, *this);
    reader_->NextBook = [this] { return NextBookAfter(ArchiveFile()); };
    reader_->OpenBook = [this](const std::string& book) {
        if (OpenArchive(book)) OpenReader();
    };
    ovantaView1_->OnDblClick = [this](TOvantaView&) { fullScreen_->Open(); };
    // Read with the picture, on its loader thread; the panel hears of it on this one.
    ovantaView1_->IO().OnPictureDecoded = [this](TOVStream& stream, const std::string& fileName, const TIOParams& params) {
        if (!metadataWanted_) return;
        auto metadata = std::make_shared<const TOVPictureMetadata>(
            ReadPictureMetadataFrom(stream, fileName, {params.SourceWidth, params.SourceHeight, params.ICC_Profile}));
        QMetaObject::invokeMethod(metadataPanel_, [this, metadata] { MetadataRead(metadata); }, Qt::QueuedConnection);
    };
    ovantaView1_->OnImageChangeEx = [this](TOvantaView&, int source) {
        if (source == 2) metadataPanel_->Clear();  // blanked: no picture to tell of
        if (source == 0 && std::exchange(metadataReloadPending_, false) && metadataWanted_) (void)ovantaView1_->Reload();
    };
    ovantaView1_->OnFinishWork = [this](TOvantaIO& io) {
        if (!pictureAsked_.empty()) PictureAskedEnded(io.Aborting());
    };
    connect(btnSlideshow_, &QPushButton::clicked, this, [this] { fullScreen_->StartSlideshow(); });
}

void TForm1::SetUpMenus() {
    // The grid's menu holds what has no button of its own.
    cacheClearing_ = new TOVCacheClearing(this);
    ovantaMView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ovantaMView1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction("Full Screen\tF11", this, [this] { fullScreen_->Open(); });
        menu.addAction("Slideshow", this, [this] { fullScreen_->StartSlideshow(); });
        menu.addAction("Reading Mode\tF9", this, [this] { OpenReader(); });
        menu.addAction("Reading Mode in the Preview Pane\tShift+F9", this, [this] { OpenReader(true); })
            ->setEnabled(ovantaView1_->isVisible());
        AddRecentBooks(menu);
        if (ovantaView1_->isVisible()) {
            menu.addSeparator();
            AddPictureCommands(menu, *ovantaView1_);
        }
        menu.addSeparator();
        menu.addAction("Clear Thumbnail Cache", this, [this] { cacheClearing_->Start(); })->setEnabled(!cacheClearing_->Running());
        menu.exec(ovantaMView1_->viewport()->mapToGlobal(at));
    });
    ovantaView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ovantaView1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction("Full Screen\tF11", this, [this] { fullScreen_->Open(); });
        menu.addSeparator();
        AddPictureCommands(menu, *ovantaView1_);
        menu.exec(ovantaView1_->viewport()->mapToGlobal(at));
    });
}

std::string TForm1::ArchiveFile() const { return edtZipFile_->text().toStdString(); }

bool TForm1::Busy() const { return navigation_->Busy(); }

void TForm1::ShowPicture(const std::string& fileName) {
    // A picture of its own: the preview stops following the grid, whose empty selection would
    // blank it; an archive opened later attaches it again.
    ovantaMView1_->SetAttachedOvantaView(nullptr);
    ShowTitleOf(fileName);
    pictureAsked_ = fileName;
    if (!ovantaView1_->IO().LoadFromFileByExt(fileName, true)) {
        ovantaView1_->Blank();
        PictureAskedEnded(true);
    }
}

// A picture opened by name that cannot be shown says why (the preview alone would stay blank).
void TForm1::PictureAskedEnded(bool failed) {
    const std::string asked = std::exchange(pictureAsked_, {});
    if (asked.empty() || !failed) return;
    const QString why = QString::fromStdString(ovantaView1_->IO().LastError());
    ov::ShowMessageBox(this, QStringLiteral("\"%1\" cannot be shown%2")
                                 .arg(QString::fromStdString(ov::ExtractFileName(asked)), why.isEmpty() ? "." : ": " + why));
}

void TForm1::SetCommandsEnabled(bool enabled) {
    // Go Up gets the state the fill gives it.
    for (QWidget* widget : pnlMain_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (widget != btnCancel_ && widget != progressBar1_ && (widget != btnOpenParent_ || !enabled))
            widget->setEnabled(enabled);
    panel1_->setEnabled(enabled);
    if (enabled) UpdateArchiveCommands();
}

// --- drops, extraction and closing ---

void TForm1::FormFileDrop(const std::vector<std::string>& files) {
    for (const std::string& file : files)
        if (IsArchivePath(file, false)) {
            OpenArchive(file);
            return;
        }
}

void TForm1::btnExtractFileClick() {
    if (ArchiveFile().empty() || Busy()) return;
    cancelled_ = false;
    extraction_->ExtractSelectedAsking();
}

void TForm1::btnExtractAllClick() {
    if (ArchiveFile().empty() || Busy()) return;
    cancelled_ = false;
    extraction_->ExtractAllAsking();
}

bool TForm1::ArchiveChangedSinceShown() { return extraction_->ArchiveChangedSinceShown(); }

bool TForm1::ExtractTo(const std::string& destination, bool selectedOnly) {
    cancelled_ = false;
    return extraction_->ExtractTo(destination, selectedOnly);
}

void TForm1::ShowExtracting(bool running) {
    // What cannot run beside an extraction looks so; browsing goes on. The bar says why.
    for (QWidget* command : std::initializer_list<QWidget*>{btnSelectZip_, btnExtractFile_, btnExtractAll_, cmbContent_})
        command->setEnabled(!running);
    if (!running) UpdateArchiveCommands();
    progressBar1_->setFormat(running ? QStringLiteral("Extracting... %p%") : QStringLiteral("%p%"));
    if (running) {
        progressBar1_->setValue(0);
        progressBar1_->setVisible(true);
        btnCancel_->setVisible(true);
    }
}

void TForm1::btnCancelClick() {
    cancelled_ = true;
    ovantaMView1_->MIO().SetAbortRequested(true);  // extractions and fills both look at it
}

void TForm1::OvantaMView1Progress(int percent) {
    progressBar1_->setValue(percent);
    progressBar1_->setVisible(true);
    btnCancel_->setVisible(navigation_->Filling() || ovantaMView1_->MIO().Busy());
    if (navigation_->Filling() && percent != lastPercent_) {
        // A fill that loads every picture runs here on the GUI thread: the window repaints and
        // Cancel can be pressed meanwhile; every other command waits (they are disabled).
        lastPercent_ = percent;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void TForm1::OvantaMView1FinishWork() {
    progressBar1_->setVisible(false);
    btnCancel_->setVisible(false);
    lastPercent_ = -1;
    if (navigation_->Filling()) return;  // a fill's end
    extraction_->Ended(cancelled_);
}

void TForm1::OpenWithDesktop(const std::string& path) { extraction_->OpenWithDesktop(path); }

void TForm1::closeEvent(QCloseEvent* event) {
    if (navigation_->Filling()) {
        // The fill is stopped first; the window closes when it has returned.
        closeWhenIdle_ = true;
        ovantaMView1_->MIO().SetAbortRequested(true);
        event->ignore();
        return;
    }
    // A full-screen window left open would keep the application running.
    if (fullScreen_) fullScreen_->Close();
    QWidget::closeEvent(event);
}

void TForm1::lblDownloadClick() { ShellOpen(lblDownload_->text().toStdString()); }

void TForm1::OpenReader(bool inPane) {
    if (!reader_->Open(inPane && ovantaView1_->isVisible() ? ovantaView1_ : nullptr)) ov::ShowMessageBox(this, QStringLiteral("There is no picture here to read."), ov::TMessageKind::Information);
}

// The archive after this one in its folder on disk, in natural order of the names (empty when it
// is the last, or lies inside another archive).
std::string TForm1::NextBookAfter(const std::string& archive) const {
    if (archive.empty()) return {};
    const QFileInfo current(QString::fromStdString(archive));
    if (!current.isFile()) return {};
    QStringList names;
    for (const QString& name : current.dir().entryList(QDir::Files))
        if (MatchesWildcardList(name.toStdString(), kArchiveWildcardList)) names.push_back(name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return NaturalSortKey(a) < NaturalSortKey(b); });
    const qsizetype at = names.indexOf(current.fileName());
    if (at < 0 || at + 1 >= names.size()) return {};
    return current.dir().filePath(names[at + 1]).toStdString();
}

// The books read last, each with the page reached: chosen, it opens where it was left.
void TForm1::AddRecentBooks(QMenu& menu) {
    const std::vector<TOVReadingPlace> recent = reader_->RecentBooks();
    QMenu* books = menu.addMenu("Recent Books");
    books->setEnabled(!recent.empty());
    for (const TOVReadingPlace& place : recent) {
        const QString name = QString::fromStdString(ov::ExtractFileName(ov::ExcludeTrailingPathDelimiter(place.Book)));
        books->addAction(QStringLiteral("%1 \u2014 page %2 of %3").arg(name).arg(place.Page + 1).arg(place.Pages), this,
                         [this, book = place.Book] {
                             OpenCommandLine(book);
                             OpenReader();
                         });
    }
}
