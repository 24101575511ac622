#pragma once
// The folder picker: our own dialog on the folder tree, with an edit box for a typed folder, a
// button that makes a new folder, and an error box for a typed name that is no folder. The
// component keeps the chosen folder, so the next time the picker opens there. GUI thread.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TOVFolderTree;

// TOVOpenFolderOptions members, as bits.
enum TOVOpenFolderOption : uint32_t {
    foAllowNewFolder = 1u << 0,
    foDisplayShareable = 1u << 1,
    foDisplayFiles = 1u << 2,
    foValidateFolder = 1u << 3,
    foFileSystemFoldersOnly = 1u << 4,
    foShowEditBox = 1u << 5,
};
using TOVOpenFolderOptions = uint32_t;
constexpr TOVOpenFolderOptions kDefaultOpenFolderOptions =
    foAllowNewFolder | foDisplayShareable | foValidateFolder | foShowEditBox;  // 43

// The dialog itself.
class TOVFolderPickerDialog : public QDialog {
    Q_OBJECT
public:
    TOVFolderPickerDialog(const QString& caption, const std::string& folder, const std::string& rootFolder,
                          TOVOpenFolderOptions options, QWidget* owner);
    ~TOVFolderPickerDialog() override;
    // The chosen folder after accept().
    const std::string& ChosenFolder() const { return chosen_; }
    TOVFolderTree* Tree() const { return tree_; }
    QLineEdit* EditBox() const { return edit_; }          // none without foShowEditBox
    QPushButton* NewFolderButton() const { return newFolder_; }  // none without foAllowNewFolder
    // Makes "New Folder" (or "New Folder (2)", ...) in the selected folder, selects it and starts
    // renaming it. False with a message when that folder cannot take one.
    bool MakeNewFolder();

public slots:
    // OK: the typed folder (relative ones below the selected folder) or the selected one; a typed
    // name that is no folder shows the error box and keeps the picker open.
    void accept() override;

private:
    void FolderSelected(const std::string& folder);
    TOVFolderTree* tree_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* newFolder_ = nullptr;
    QPushButton* ok_ = nullptr;
    TOVOpenFolderOptions options_;
    std::string chosen_;
};

// Runs the picker. folder: in, the folder selected at the start (cleared when it no longer
// exists); out, the chosen folder when the answer is true.
bool BrowseForFolder(const QString& caption, std::string& folder, QWidget* owner, const std::string& rootFolder,
                     TOVOpenFolderOptions options);

class TOVOpenFolderDialog {
public:
    QString Caption;
    std::string Folder;
    TOVOpenFolderOptions Options = kDefaultOpenFolderOptions;
    std::string RootFolder;
    QWidget* Owner = nullptr;
    std::function<void(TOVOpenFolderDialog& sender)> OnShow;
    std::function<void(TOVOpenFolderDialog& sender)> OnClose;  // whatever the outcome
    bool Browse();
};
