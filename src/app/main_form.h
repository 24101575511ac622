#pragma once
// The main window. GUI thread.
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "foldertree/folder_tree.h"
#include "mview/ovanta_mview.h"
#include "shell/open_folder_dialog.h"
#include "view/ovanta_view.h"

class QFrame;
class TOVFileDragDrop;
class QProgressBar;
class QPushButton;

class TForm1 : public QWidget {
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
    QComboBox* cmbStyle() const { return cmbStyle_; }
    QPushButton* btnExtractFile() const { return btnExtractFile_; }
    QPushButton* btnExtractAll() const { return btnExtractAll_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QProgressBar* ProgressBar1() const { return progressBar1_; }
    TOVOpenFolderDialog& OVOpenFolderDialog1() { return ovOpenFolderDialog1_; }
    // The archive the window shows (empty when none).
    const std::string& ArchiveFile() const { return archiveFile_; }

    // Shows a picture (a file, or a path into an archive) in the preview, as opening an image
    // file from a file manager does.
    void ShowPicture(const std::string& fileName);
    // Opens an archive as folders: the tree rooted at the archive, the view listing the folder
    // chosen there (innerFolder, or the root). False with the reason shown when it cannot be read.
    bool OpenArchive(const std::string& fileName, const std::string& innerFolder = {});
    // Shows the machine's places in the tree with a folder on disk selected (archives in it
    // open as folders there).
    void BrowseFolder(const std::string& folder);
    // The tree's folder changed: the view lists that archive folder.
    void OVFolderTree1FolderChange(const std::string& folder);
    // A double-click on a folder entry opens that folder; on a file entry, the entry is
    // extracted to a private folder and opened with the application the desktop associates.
    void OvantaMView1DblClick();
    // Extract the selected entries flat, or the whole archive with its folders, into a folder
    // chosen in the folder picker. The extraction runs in the background with the progress bar
    // and a Cancel button; a failure says why.
    void btnExtractFileClick();
    void btnExtractAllClick();
    // Extracts into destination without asking (what the buttons do after the picker).
    bool ExtractTo(const std::string& destination, bool selectedOnly);
    void btnCancelClick();
    void OvantaMView1Progress(int percent);
    void OvantaMView1FinishWork();
    // Files dropped on the window: the first archive among them opens.
    void FormFileDrop(const std::vector<std::string>& files);
    // Where the last opened entry was written (tests).
    std::function<void(const std::string& path)> OnOpenEntry;

    // Applies the style chosen in the style box.
    void cmbStyleChange();

    // Opens the download address (the banner's only event).
    void lblDownloadClick();

private:
    void BuildFrame();
    void FormCreate();

    QFrame* pnlDownload_ = nullptr;
    QFrame* pnlMain_ = nullptr;
    QFrame* panel1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* lblDownload_ = nullptr;
    TOvantaView* ovantaView1_ = nullptr;
    TOvantaMView* ovantaMView1_ = nullptr;
    TOVFolderTree* ovFolderTree1_ = nullptr;
    QComboBox* cmbStyle_ = nullptr;
    QPushButton* btnExtractFile_ = nullptr;
    QPushButton* btnExtractAll_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    TOVOpenFolderDialog ovOpenFolderDialog1_;
    TOVFileDragDrop* fileDrop_ = nullptr;  // an archive dropped on the window opens
    std::string archiveFile_;
    bool cancelled_ = false;
    bool openWhenDone_ = false;  // the running extraction is a double-click's
};

extern const char* const kProductAddress;
extern const char* const kPlugInDownloadAddress;
