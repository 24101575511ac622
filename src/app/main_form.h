#pragma once
// The main window: the banner, the command area (archive name, content mode, sorting, style,
// switches, extraction, progress) and the work area (folder tree, thumbnail view, preview
// between splitters). It only opens an archive's catalogue to try it (asking for a password when
// its names are encrypted); fills, loads and extractions are the views' and TOvantaMIO's. GUI thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cache_clearing.h"
#include "foldertree/folder_monitor.h"
#include "platform/open_copies.h"
#include "app/extraction_commands.h"
#include "app/file_info_command.h"
#include "app/full_screen.h"
#include "app/reader.h"
#include "app/navigation.h"
#include "app/place.h"
#include "foldertree/folder_tree.h"
#include "mview/ovanta_mview.h"
#include "shell/open_folder_dialog.h"
#include "shell/open_ovanta_dialog.h"
#include "view/ovanta_view.h"

class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class TOVFileDragDrop;
class TOVMetadataPanel;
struct TOVPictureMetadata;

class TForm1 : public QWidget, private TOVNavigationHost {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QFrame* pnlDownload() const { return pnlDownload_; }
    QFrame* pnlMain() const { return pnlMain_; }
    QFrame* Panel1() const { return panel1_; }
    QLabel* Label2() const { return label2_; }
    QLabel* lblDownload() const { return lblDownload_; }
    TOvantaView* OvantaView1() const { return ovantaView1_; }
    TOvantaMView* OvantaMView1() const { return ovantaMView1_; }
    TOVFolderTree* OVFolderTree1() const { return ovFolderTree1_; }
    QLineEdit* edtZipFile() const { return edtZipFile_; }
    QPushButton* btnSelectZip() const { return btnSelectZip_; }
    QPushButton* btnOpenParent() const { return btnOpenParent_; }
    QComboBox* cmbContent() const { return cmbContent_; }
    QCheckBox* chkLoadOnDemand() const { return chkLoadOnDemand_; }
    QPushButton* btnFileInfo() const { return btnFileInfo_; }
    QComboBox* cmbSorting() const { return cmbSorting_; }
    QCheckBox* chkAscending() const { return chkAscending_; }
    QComboBox* cmbStyle() const { return cmbStyle_; }
    QCheckBox* chkShowFileHint() const { return chkShowFileHint_; }
    QCheckBox* chkShowPreview() const { return chkShowPreview_; }
    QCheckBox* chkShowMetadata() const { return chkShowMetadata_; }
    TOVMetadataPanel* MetadataPanel() const { return metadataPanel_; }
    QPushButton* btnExtractFile() const { return btnExtractFile_; }
    QPushButton* btnExtractAll() const { return btnExtractAll_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QPushButton* btnSlideshow() const { return btnSlideshow_; }
    // The full-screen window and its slideshow (F11, a double-click on the preview, "Slideshow").
    TOVFullScreen* FullScreen() const { return fullScreen_.get(); }
    // The reading mode (F9): the folder's pictures as a book's pages.
    TOVReader* Reader() const { return reader_.get(); }
    // inPane: in the preview's place (when the preview is shown), else full screen.
    void OpenReader(bool inPane = false);
    std::string NextBookAfter(const std::string& archive) const;
    void AddRecentBooks(QMenu& menu);
    // Empties the thumbnail cache in the background (the grid's menu, "Clear Thumbnail Cache").
    TOVCacheClearing* CacheClearing() const { return cacheClearing_; }
    QProgressBar* ProgressBar1() const { return progressBar1_; }
    TOVOpenFolderDialog& OVOpenFolderDialog1() { return ovOpenFolderDialog1_; }
    TOpenOvantaDialog& OpenOvantaDialog1() { return openOvantaDialog1_; }
    // The archive the window shows (the edit box's text; empty when none).
    std::string ArchiveFile() const;

    // Shows a picture (a file, or a path into an archive) in the preview, as opening an image
    // file from a file manager does.
    void ShowPicture(const std::string& fileName);
    // Opens an archive as if chosen with Select Zip (innerFolder: the archive folder to show, in
    // the hierarchical mode). An archive that cannot be opened leaves everything as it was and
    // says why; false then.
    // True when the archive is shown on return; shown runs once it is (later when a password
    // question already open for it is awaited).
    bool OpenArchive(const std::string& fileName, const std::string& innerFolder = {}, std::function<void()> shown = {});
    // Shows the machine's places in the tree with a folder on disk selected, and that folder's
    // sub-folders, archives and files in the grid (archives open in place from there).
    void BrowseFolder(const std::string& folder);
    // Whether the tree shows the machine's places (folders on disk are listed in the grid, and
    // Go Up leads out of an archive into its folder) rather than one archive chosen to be opened.
    bool BrowsingFolders() const { return navigation_->BrowsingFolders(); }
    // What "quorvix PATH" shows: ARCHIVE opens it; ARCHIVE/ and ARCHIVE/FOLDER/ open it at that
    // folder; a FOLDER shows the places with it selected; anything else is a picture (a file or a
    // path into an archive) for the preview.
    void OpenCommandLine(const std::string& path);

    // The commands.
    void btnSelectZipClick();
    void Refresh();
    void cmbContentChange() { Refresh(); }
    // F5: read again, staying in the same folder with the same entry selected.
    void Reload();
    void ShowArchiveFolder(const TOVPlace& where);
    void OVFolderTree1FolderChange(const std::string& folder);
    void btnOpenParentClick();
    // A double-click on a folder entry opens that folder; on a file entry, the entry is
    // extracted to a private folder and opened with the application the desktop associates.
    void OvantaMView1DblClick();
    void cmbSortingChange();
    void cmbStyleChange();
    void chkShowPreviewClick();
    void chkShowFileHintClick();
    void ShowMetadataChanged();
    void MetadataRead(std::shared_ptr<const TOVPictureMetadata> metadata);
    void btnFileInfoClick();
    void FileInfoPictureSettled(int index);
    void ShowTitleOf(const std::string& path) override;
    void ReturnKeysToGridAfter(QComboBox* box);
    void SortByColumn(int column);
    void PictureAskedEnded(bool failed);
    // The text "Show File Info..." shows for an entry (empty for none).
    std::string FileInfoText(int index);
    // Extract the selected entries flat, or the whole archive with its folders, into a folder
    // chosen in the folder picker. The extraction runs in the background with the progress bar
    // and a Cancel button; a failure says why.
    void btnExtractFileClick();
    void btnExtractAllClick();
    // Extracts into destination without asking (what the buttons do after the picker).
    bool ExtractTo(const std::string& destination, bool selectedOnly);
    bool ArchiveChangedSinceShown();
    // Selects (and shows) the entry of that path, when the grid has it (false when not).
    bool SelectEntryNamed(const std::string& path, bool scrollToIt = true);
    std::string EntryName(int index) const;
    void Resort(bool followSelection);
    // Commands that cannot run beside an extraction are disabled while it runs.
    void ShowExtracting(bool running);
    // Stops the running extraction or fill.
    void btnCancelClick();
    void OvantaMView1Progress(int percent);
    void OvantaMView1FinishWork();
    // Opens the download address (the banner's only event).
    void lblDownloadClick();
    // Files dropped on the window: the first archive among them opens.
    void FormFileDrop(const std::vector<std::string>& files);

    // Receives the file to open (an archive entry's extracted copy, or a file on disk) instead
    // of the desktop's application (tests).
    std::function<void(const std::string& path)> OnOpenEntry;
    // Tests: whether an application is set for a kind of file, in the desktop's place.
    std::function<bool(const std::string& name)> OnApplicationFor;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildFrame();
    void BuildBanner();
    void BuildCommands();
    // The command area's rows (the four labels: archive, content, sorting, style) and its signals.
    void PlaceCommands(QGridLayout* grid, const std::array<QLabel*, 4>& labels);
    void ConnectCommands();
    void FormCreate();
    void SetUpServices();
    void SetUpTree();
    void SetUpGrid();
    void SetUpPreview();
    void SetUpMenus();
    void InstallShortcuts();
    // While an extraction or a fill without on-demand loading runs, the commands wait.
    bool Busy() const;
    void SetCommandsEnabled(bool enabled);
    // A file on disk to the desktop's application for it (or to OnOpenEntry); a failure says why.
    void OpenWithDesktop(const std::string& path) override;
    // The archive the commands act on: the edit box, the title, the extract buttons (none: empty).
    void UpdateArchiveCommands();
    // What navigation asks of the window.
    std::string ShownArchive() const override { return ArchiveFile(); }
    void ShowArchive(const std::string& fileName) override;
    bool ExtractionBusy() const override;
    bool FlatView() const override;
    bool LoadOnDemand() const override;
    void AttachPreview() override;
    void FillWaits(bool waiting) override;
    void SortAgain() override { cmbSortingChange(); }
    bool ChooseArchive(std::string& fileName) override;
    void OpenEntry(int index) override;
    void Say(const std::string& text) override;
    QFrame* pnlDownload_ = nullptr;
    QFrame* pnlMain_ = nullptr;
    QFrame* panel1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* lblDownload_ = nullptr;
    TOvantaView* ovantaView1_ = nullptr;
    TOvantaMView* ovantaMView1_ = nullptr;
    TOVFolderTree* ovFolderTree1_ = nullptr;
    QLineEdit* edtZipFile_ = nullptr;
    QPushButton* btnSelectZip_ = nullptr;
    QPushButton* btnOpenParent_ = nullptr;
    QComboBox* cmbContent_ = nullptr;
    QCheckBox* chkLoadOnDemand_ = nullptr;
    QPushButton* btnFileInfo_ = nullptr;
    QComboBox* cmbSorting_ = nullptr;
    QCheckBox* chkAscending_ = nullptr;
    QComboBox* cmbStyle_ = nullptr;
    QCheckBox* chkShowFileHint_ = nullptr;
    QCheckBox* chkShowPreview_ = nullptr;
    QCheckBox* chkShowMetadata_ = nullptr;
    TOVMetadataPanel* metadataPanel_ = nullptr;
    // Whether the preview's loads read the picture's metadata (read on their thread).
    std::atomic<bool> metadataWanted_{false};
    bool metadataReloadPending_ = false;  // the panel was shown while the preview was busy
    // The Sorting box's "Date taken", and the sort again once the pictures' dates have come.
    static constexpr int kSortingDateTaken = 8;
    static constexpr int kMetadataPanelWidth = 320;
    QTimer resortTimer_;
    QPushButton* btnExtractFile_ = nullptr;
    QPushButton* btnExtractAll_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnSlideshow_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    TOVOpenFolderDialog ovOpenFolderDialog1_;
    TOpenOvantaDialog openOvantaDialog1_;
    TOVFileDragDrop* fileDrop_ = nullptr;  // an archive dropped on the window opens
    TOVCacheClearing* cacheClearing_ = nullptr;  // owned as a child: "Clear Thumbnail Cache" in the grid's menu
    std::unique_ptr<TOVFileInfoCommand> fileInfo_;  // "Show File Info..."
    std::string pictureAsked_;  // a picture opened by name whose load has not ended yet
    std::unique_ptr<TOVExtractionCommands> extraction_;  // the extract buttons and opened entries
    std::unique_ptr<TOVFullScreen> fullScreen_;
    std::unique_ptr<TOVReader> reader_;  // a member for the same reason  // a member: it closes its window before the views go
    bool closeWhenIdle_ = false; // the window was closed during a fill
    std::unique_ptr<TOVNavigation> navigation_;  // where the window is, and how it moves
    bool cancelled_ = false;
    int lastPercent_ = -1;
};

extern const char* const kPlugInDownloadAddress;
