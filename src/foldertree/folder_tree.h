#pragma once
// TOVFolderTree: the folder pane. Shows the places of the machine ("Computer": Home, the XDG
// folders, File System, mounted volumes), folders on disk, and archives as folders whose children
// are the archive's folders (from its catalogue). Children are listed when a node is first
// expanded; the tree expands through its own handling, so that a veto and the listing come first.
// GUI thread.
#include <QAbstractItemModel>
#include <QTreeView>
#include <vector>
#include <functional>
#include <memory>
#include <string>

#include "foldertree/folder_monitor.h"
#include "foldertree/folder_node.h"
#include "platform/drag_drop_actions.h"

enum TPidl : uint8_t {
    ovpdDesktop,
    ovpdDesktopFolder,
    ovpdDrives,
    ovpdNetwork,
    ovpdDocuments,
    ovpdPictures,
    ovpdVideo,
    ovpdMusic,
    ovpdProgramFiles,
    ovpdAppData,
    ovpdLocalAppData,
    ovpdStartMenu,
    ovpdRecycleBin,
    ovpdStartUp,
    ovpdFavorites,
    ovpdCustom,
    ovpdNone,
};

// TOVViewTypes members, as bits.
enum TOVViewType : uint32_t {
    ovvtVirtualFolders = 1u << 0,
    ovvtHiddenFolders = 1u << 1,
    ovvtKnownNetworkDrives = 1u << 2,
    ovvtUnknownNetworkDrives = 1u << 3,
    ovvtDesktopFolders = 1u << 4,
    ovvtZipFiles = 1u << 5,
    ovvtCloudFolders = 1u << 6,
    ovvtDevices = 1u << 7,
    ovvtOtherSystemFolders = 1u << 8,
};
using TOVViewTypes = uint32_t;

// Orders folder names as file managers do: numbers by value, letter case ignored, byte order last.
bool NaturalLess(const QString& a, const QString& b);

class TOVFolderModel;
class QMenu;
class TOvantaMView;

enum TOVDefaultFolder : uint8_t {
    ovdfNone,
    ovdfDesktop,
    ovdfDrives,
    ovdfRootDir,
    ovdfMyDocuments,
    ovdfMyPictures,
    ovdfMyVideos,
    ovdfDevices,
    ovdfAppExe,
    ovdfSpecified,
};

// The names Folder accepts for the two folders that have no path.
constexpr const char* kDesktopFolderName = "OVF_DESKTOP_FOLDER";
constexpr const char* kDrivesFolderName = "OVF_DRIVES_FOLDER";


class TOVFolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit TOVFolderTree(QWidget* parent = nullptr);
    ~TOVFolderTree() override;

    // The root: a special folder (RootUsePIDL) or a path (a folder or an archive file).
    bool RootUsePIDL() const { return rootUsePIDL_; }
    void SetRootUsePIDL(bool value);
    TPidl RootPIDL() const { return rootPIDL_; }
    void SetRootPIDL(TPidl value);
    const std::string& RootPath() const { return rootPath_; }
    void SetRootPath(const std::string& value);
    TOVViewTypes ViewTypes = ovvtVirtualFolders | ovvtDesktopFolders;
    bool UpdateOnExpand = true;    // a folder on disk is listed again each time it is expanded
    uint8_t AutoDragFiles = 0;     // folders may be dragged out: ovdaCopy, ovdaMove
    // Open folders on disk are watched and their sub-folders kept current; the places follow
    // the mount table.
    bool AutoRefresh() const { return autoRefresh_; }
    void SetAutoRefresh(bool value);
    TOVFolderMonitor* Monitor() const { return monitor_.get(); }
    // How many times folders were listed again because they changed on disk.
    int MonitorRefreshes() const { return monitorRefreshes_; }

    // The selected node's path: a folder or archive file without a trailing "/", an archive
    // folder with one ("/a/p.zip/2019/"). Setting it expands to, selects and shows that node;
    // a path that leads nowhere below the root leaves the selection as it is.
    std::string Folder() const;
    void SetFolder(const std::string& path);
    // Like NodePath, but the Desktop and the Computer answer with their special names.
    std::string FolderName(const TOVFolderNode* node) const;
    // Selects the node of a special folder when the tree holds it.
    TOVFolderNode* SelectSpecialFolder(TPidl kind);
    TOVDefaultFolder DefaultFolder() const { return defaultFolder_; }
    void SetDefaultFolder(TOVDefaultFolder value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);  // extra pixels of row height
    bool ShowIcons() const { return showIcons_; }
    void SetShowIcons(bool value);
    // A thumbnail view filled with the selected archive folder whenever the selection changes.
    TOvantaMView* AttachedMView() const { return attachedMView_; }
    void SetAttachedMView(TOvantaMView* view);

    // Rebuilds the tree from its root (archives are read again), keeping the expanded folders
    // and the selection where they still exist.
    void RefreshTree();

    std::string NodePath(const TOVFolderNode* node) const;
    TOVFolderNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const TOVFolderNode* node) const;
    TOVFolderNode* RootNode() const;
    TOVFolderNode* FindNodeByPath(const std::string& path, bool expandAlong);
    // Lists a node's children now (the tree does it on first expansion).
    void FillNode(TOVFolderNode* node, bool force = false);
    // Expands a node the way a click on its button does: the veto, the listing, then Qt's expansion.
    bool ExpandNode(TOVFolderNode* node);
    int NodeCount() const;

    // --- what the user may do with folders ---
    bool ReadOnly = true;  // no renaming, deleting or dropping
    bool EnableKeyboardShortcuts = false;
    bool PopupMenuUseSystem = true;  // the tree's own menu of folder verbs
    QMenu* PopupMenu = nullptr;      // shown instead when PopupMenuUseSystem is off
    uint8_t AutoDropFiles = 0;       // ovdaCopy, ovdaMove
    bool CheckBoxes() const { return checkBoxes_; }
    void SetCheckBoxes(bool value);
    // Renames the node's folder on disk: never "", ".", "..", a name with "/", a folder inside
    // an archive or a place, and never over an existing file or folder. The reason in error.
    bool RenameFolder(TOVFolderNode* node, const std::string& name, std::string* error = nullptr);
    // To the trash, or for good; a permanent delete always asks first.
    bool DeleteFolder(TOVFolderNode* node, bool permanently);
    // Whether these files and folders may go into the target: a folder on disk, never a folder
    // into itself or below itself, never into an archive or a place list.
    bool CanDrop(const TOVFolderNode* target, const std::vector<std::string>& paths) const;
    // Copies or moves them into the target (a name taken becomes "name (2)"); false when refused.
    bool DropFiles(TOVFolderNode* target, const std::vector<std::string>& paths, bool move);
    // The clipboard's file list (text/uri-list; a cut is marked for GNOME and KDE file managers).
    void CopyFolderToClipboard(TOVFolderNode* node, bool cut);
    // Copies (or, after a cut, moves) the clipboard's files into the node's folder.
    bool PasteFromClipboard(TOVFolderNode* node);
    // The tree's own menu for a node; its verbs act on that node, whatever is selected later.
    std::unique_ptr<QMenu> MakeContextMenu(TOVFolderNode* node);
    // Answers the tree's questions (default: a message box).
    std::function<bool(const QString& question)> OnConfirm;
    // Failed drops and pastes say why in a message box.
    bool ShowErrors = true;

    std::function<void(TOVFolderTree& sender, const std::string& folder)> OnFolderChange;
    std::function<void(TOVFolderTree& sender, TOVFolderNode* node, bool& allow)> OnPopupMenu;
    std::function<void(TOVFolderTree& sender, TOVFolderNode* node, bool checked)> OnCheckBoxChanged;
    std::function<void(TOVFolderTree& sender, TOVFolderNode* node, bool& allow)> OnExpanding;
    // Veto for each folder on disk about to be added.
    std::function<void(TOVFolderTree& sender, const std::string& path, bool& allow)> OnAddFolder;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void Rebuild();
    bool OnButton(const QModelIndex& index, QPoint at) const;
    void ToggleNode(const QModelIndex& index);
    void FillFromDisk(TOVFolderNode* node);
    void FillFromArchive(TOVFolderNode* node);
    void FillPlaces(TOVFolderNode* node);
    void FillDesktop(TOVFolderNode* node);
    void FillNetwork(TOVFolderNode* node);
    std::string ArchiveOf(const TOVFolderNode* node) const;
    void NotifyFolderChange();
    void StartMonitor(TOVFolderNode* node);
    void FoldersChanged(const std::set<std::string>& folders);
    void MountsChanged();
    void NodeCollapsed(const QModelIndex& index);
    bool Confirm(const QString& question);
    bool HandleShortcut(QKeyEvent* event);
    bool Renamable(const TOVFolderNode* node) const;
    void NodeChanged(TOVFolderNode* node);
    void SyncAttachedViews();
    friend class TOVFolderModel;

    std::unique_ptr<TOVFolderModel> model_;
    bool rootUsePIDL_ = true;
    TPidl rootPIDL_ = ovpdDrives;
    std::string rootPath_;
    std::string lastReported_;
    bool reportPending_ = false;
    bool autoRefresh_ = false;
    bool checkBoxes_ = false;
    TOVDefaultFolder defaultFolder_ = ovdfNone;
    int spacing_ = 5;
    bool showIcons_ = true;
    TOvantaMView* attachedMView_ = nullptr;
    bool syncing_ = false;
    int monitorRefreshes_ = 0;
    std::unique_ptr<TOVFolderMonitor> monitor_;
};
