#pragma once
// The main window. GUI thread.
#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "mview/ovanta_mview.h"
#include "view/ovanta_view.h"

class QFrame;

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
    QComboBox* cmbStyle() const { return cmbStyle_; }

    // Shows a picture (a file, or a path into an archive) in the preview, as opening an image
    // file from a file manager does.
    void ShowPicture(const std::string& fileName);
    // Lists an archive in the thumbnail view, sorted by name: every file of every folder when
    // innerFolder is empty, else that folder's files and sub-folders ("/" the root). False with
    // the reason shown when the archive cannot be read.
    bool OpenArchive(const std::string& fileName, const std::string& innerFolder = {});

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
    QComboBox* cmbStyle_ = nullptr;
};

extern const char* const kProductAddress;
extern const char* const kPlugInDownloadAddress;
