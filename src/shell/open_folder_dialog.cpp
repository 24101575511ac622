/*
 * Builds a modal folder picker on a folder tree, with an optional edit box for a typed folder and
 * an optional button that makes a new folder. The constructor routes the tree's folder changes
 * into FolderSelected, which keeps the edit box, OK and the new-folder button in step with the
 * selection. accept() settles on the typed folder (resolved against the selected one) or the
 * selected folder and stores it in chosen_. BrowseForFolder runs the dialog and copies chosen_
 * back, and TOVOpenFolderDialog::Browse wraps that call between OnShow and OnClose.
 */
#include "shell/open_folder_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "foldertree/folder_tree.h"
#include "platform/file_operations.h"
#include "platform/message_box.h"

namespace {
constexpr const char* kDefaultCaption = "Select a folder to open";

// Empty or absolute input comes back unchanged, and "~" or "~/x" takes HOME in place of the tilde
// (unchanged when HOME is unset). Anything else is joined to base with exactly one slash: "a"
// under "/home/u" gives "/home/u/a", and under "/" gives "/a".
std::string Absolute(const std::string& typed, const std::string& base) {
    if (typed.empty() || typed[0] == '/') return typed;
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        return home ? std::string(home) + typed.substr(1) : typed;
    }
    return base.empty() ? typed : (base.back() == '/' ? base : base + "/") + typed;
}
}  // namespace

TOVFolderPickerDialog::TOVFolderPickerDialog(const QString& caption, const std::string& folder,
                                             const std::string& rootFolder, TOVOpenFolderOptions options,
                                             QWidget* owner)
    : QDialog(owner), options_(options) {
    setWindowTitle("Browse for Folder");
    setSizeGripEnabled(true);  // resizable, as the new-style picker is
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(caption.isEmpty() ? QString(kDefaultCaption) : caption, this);
    label->setWordWrap(true);
    layout->addWidget(label);

    tree_ = new TOVFolderTree(this);
    tree_->ViewTypes = ovvtVirtualFolders | ovvtDesktopFolders;
    tree_->ReadOnly = false;  // a new folder is named in place
    // A missing or non-directory root falls back to the desktop root.
    if (!rootFolder.empty() && DirectoryExists(rootFolder)) {
        tree_->SetRootUsePIDL(false);
        tree_->SetRootPath(rootFolder);
    } else {
        tree_->SetRootPIDL(ovpdDesktop);
    }
    tree_->OnFolderChange = [this](TOVFolderTree&, const std::string& path) { FolderSelected(path); };
    layout->addWidget(tree_, 1);

    if (options & foShowEditBox) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Folder:", this));
        edit_ = new QLineEdit(this);
        row->addWidget(edit_, 1);
        layout->addLayout(row);
        connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
            // OK stays usable while either the edit box or the tree offers a folder.
            ok_->setEnabled(!text.trimmed().isEmpty() || !tree_->Folder().empty());
        });
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    if (options & foAllowNewFolder) {
        newFolder_ = buttons->addButton("Make New Folder", QDialogButtonBox::ActionRole);
        connect(newFolder_, &QPushButton::clicked, this, [this] { MakeNewFolder(); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &TOVFolderPickerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 480);

    if (!folder.empty()) tree_->SetFolder(folder);
    // Called directly so the controls start matching the initial selection.
    FolderSelected(tree_->Folder());
}

TOVFolderPickerDialog::~TOVFolderPickerDialog() = default;

void TOVFolderPickerDialog::FolderSelected(const std::string& folder) {
    if (edit_) edit_->setText(QString::fromStdString(folder));
    ok_->setEnabled(!folder.empty() || (edit_ && !edit_->text().trimmed().isEmpty()));
    // Only a real directory can take a new folder, so virtual places with no path disable the
    // button.
    if (newFolder_) newFolder_->setEnabled(DirectoryExists(folder));
}

bool TOVFolderPickerDialog::MakeNewFolder() {
    const std::string parent = tree_->Folder();
    if (!DirectoryExists(parent)) return false;
    const std::string path = FreeTargetPath(parent, "New Folder");
    if (::mkdir(path.c_str(), 0777) != 0) {
        ov::ShowMessageBox(this, QString("Cannot make a new folder in \"%1\": %2")
                                     .arg(QString::fromStdString(parent), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // The tree is refreshed before selecting, so the new directory is there to select; edit() then
    // starts renaming it in place, which ReadOnly = false allows.
    tree_->RefreshTree();
    tree_->SetFolder(path);
    tree_->edit(tree_->currentIndex());
    FolderSelected(tree_->Folder());
    return true;
}

void TOVFolderPickerDialog::accept() {
    const std::string selected = tree_->Folder();
    const QString typed = edit_ ? edit_->text().trimmed() : QString();
    std::string folder = selected;
    // Text equal to the selection needs no resolving; other text is taken relative to the selected
    // folder.
    if (!typed.isEmpty() && typed.toStdString() != selected) {
        folder = Absolute(typed.toStdString(), selected);
        if (!DirectoryExists(folder)) {
            if (options_ & foValidateFolder) {
                ov::ShowMessageBox(this, QString("\"%1\" is not a valid folder").arg(typed));
                return;  // stays open
            }
            // Without foValidateFolder, a typed name that is no folder silently falls back to the
            // selection.
            folder = selected;
        }
    }
    if (folder.empty()) return;  // a place without a folder (the Desktop, the Computer)
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    chosen_ = folder;
    QDialog::accept();
}

bool BrowseForFolder(const QString& caption, std::string& folder, QWidget* owner, const std::string& rootFolder,
                     TOVOpenFolderOptions options) {
    // A stale start folder is cleared so the tree opens at its root instead.
    if (!DirectoryExists(folder)) folder.clear();
    TOVFolderPickerDialog dialog(caption, folder, rootFolder, options, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    folder = dialog.ChosenFolder();
    return true;
}

bool TOVOpenFolderDialog::Browse() {
    if (OnShow) OnShow(*this);
    const bool chosen = BrowseForFolder(Caption, Folder, Owner, RootFolder, Options);
    // Runs whether or not a folder was chosen.
    if (OnClose) OnClose(*this);
    return chosen;
}
