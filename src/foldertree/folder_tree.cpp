/*
 * Frees folder nodes without recursion, orders names naturally, and runs the folder pane: building
 * a root from a special folder or a path, expanding through ExpandNode, mouse and key handling,
 * watching open folders, and reporting the selected folder. TOVFolderModel owns the nodes, and the
 * tree reaches them through NodeAt, IndexOf and RootNode. Rebuild hands a new root to the model
 * and then expands and selects it. The monitor's callbacks list changed nodes again through
 * FillNode with force set. A change of selection syncs attached views and then reaches
 * OnFolderChange only if the path differs from the last one reported, and only while the tree is
 * visible.
 */
#include "foldertree/folder_tree.h"
#include "foldertree/folder_tree_model.h"

#include <QHeaderView>
#include "mview/mview_sort.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QIcon>
#include <QStandardPaths>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <unordered_map>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "core/string_utils.h"
#include "foldertree/linux_places.h"
#include "mview/icon_images.h"
#include "mview/ovanta_mview.h"
#include "platform/wait_cursor.h"

// --- nodes ---

TOVFolderNode::~TOVFolderNode() {
    // Children move into an explicit stack before their parent is destroyed, so a branch 10000
    // levels deep is freed one node at a time instead of through 10000 nested destructors.
    std::vector<std::unique_ptr<TOVFolderNode>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TOVFolderNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->Children) pending.push_back(std::move(child));
        // The moved-from entries are now empty; clearing them leaves nothing for the node's own
        // destructor to walk.
        node->Children.clear();
    }
}

int TOVFolderNode::Depth() const {
    // A node with no Parent has depth 0, and each ancestor adds one.
    int depth = 0;
    for (const TOVFolderNode* n = Parent; n; n = n->Parent) ++depth;
    return depth;
}

// Done by hand rather than by QCollator, whose numeric mode depends on how Qt was built.
bool NaturalLess(const QString& a, const QString& b) {
    const int order = NaturalSortKey(a).compare(NaturalSortKey(b));
    if (order != 0) return order < 0;
    // When the keys compare equal, the UTF-8 bytes decide, so two different names always get a
    // fixed order.
    return a.toUtf8() < b.toUtf8();  // names the order holds equal: by bytes
}

// --- the tree ---

TOVFolderTree::TOVFolderTree(QWidget* parent) : QTreeView(parent), model_(std::make_unique<TOVFolderModel>(*this)) {
    // The icon theme is set up before any node asks for an icon.
    EnsureIconTheme();
    setModel(model_.get());
    setHeaderHidden(true);
    // A name wider than the pane scrolls sideways instead of being cut.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemsExpandable(false);  // the tree expands through ExpandNode: veto and listing first
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Renaming starts from the edit key or from a click on the row already selected.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragDropMode(QAbstractItemView::DragDrop);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { NodeCollapsed(index); });
    // With the defaults (RootUsePIDL on, ovpdDrives), the switch in Rebuild takes its default
    // branch and the root is Computer.
    Rebuild();
}

void TOVFolderTree::SetAutoRefresh(bool value) {
    // Setting the same value does nothing, so an existing monitor and its watches are kept.
    if (autoRefresh_ == value) return;
    autoRefresh_ = value;
    if (value) {
        monitor_ = std::make_unique<TOVFolderMonitor>([this](const std::set<std::string>& folders) { FoldersChanged(folders); },
                                                      [this] { MountsChanged(); });
        // What is open now is watched from now on.
        std::vector<TOVFolderNode*> stack;
        if (TOVFolderNode* root = RootNode()) stack.push_back(root);
        // Every node that is already filled is watched, including filled nodes that are now
        // collapsed.
        while (!stack.empty()) {
            TOVFolderNode* node = stack.back();
            stack.pop_back();
            if (node->Filled) StartMonitor(node);
            for (auto& child : node->Children) stack.push_back(child.get());
        }
    } else {
        monitor_.reset();
    }
}

void TOVFolderTree::StartMonitor(TOVFolderNode* node) {
    if (!monitor_ || !node) return;
    // Only folders on disk are watched, and a failed Watch is ignored.
    if (node->Kind == nkDirectory || node->Kind == nkPlace) monitor_->Watch(node->Path);
}

// Collapsing stops the watches below the node; its own goes on.
void TOVFolderTree::NodeCollapsed(const QModelIndex& index) {
    const TOVFolderNode* node = NodeAt(index);
    if (monitor_ && node && (node->Kind == nkDirectory || node->Kind == nkPlace)) monitor_->UnwatchBelow(node->Path);
}

void TOVFolderTree::FoldersChanged(const std::set<std::string>& folders) {
    for (const std::string& folder : folders) {
        // Passing false finds the node without expanding anything on the way.
        TOVFolderNode* node = FindNodeByPath(folder, false);
        // Unfilled nodes show no children to update, and the Path check limits the refresh to an
        // exact match.
        if (!node || !node->Filled || node->Path != folder) continue;
        ++monitorRefreshes_;
        FillNode(node, true);
    }
}

void TOVFolderTree::MountsChanged() {
    TOVFolderNode* root = RootNode();
    // Only a filled Computer root follows the mount table; other roots ignore it.
    if (root && root->Kind == nkComputer && root->Filled) FillNode(root, true);
}

TOVFolderTree::~TOVFolderTree() {
    // A tree that goes away reports nothing more (dropping the model moves the selection).
    OnFolderChange = nullptr;
    OnExpanding = nullptr;
    OnAddFolder = nullptr;
    // Stopping the monitor ends all of its watches.
    monitor_.reset();
    setModel(nullptr);
}

TOVFolderNode* TOVFolderTree::NodeAt(const QModelIndex& index) const {
    // An invalid index gives null, which callers take as no node.
    return index.isValid() ? model_->Node(index) : nullptr;
}

QModelIndex TOVFolderTree::IndexOf(const TOVFolderNode* node) const { return model_->Index(node); }

TOVFolderNode* TOVFolderTree::RootNode() const {
    TOVFolderNode* top = model_->Top();
    // The model's Top is a hidden holder whose first child is the visible root; it has none when
    // Rebuild made no root.
    return top->Children.empty() ? nullptr : top->Children.front().get();
}

int TOVFolderTree::NodeCount() const { return model_->Count(); }

void TOVFolderTree::NodeChanged(TOVFolderNode* node) { model_->Changed(node); }

void TOVFolderTree::SetRootUsePIDL(bool value) {
    if (rootUsePIDL_ == value) return;
    rootUsePIDL_ = value;
    Rebuild();
}

void TOVFolderTree::SetRootPIDL(TPidl value) {
    // The value is stored even when a path is the root, and it is used once RootUsePIDL is turned
    // on.
    rootPIDL_ = value;
    if (rootUsePIDL_) Rebuild();
}

void TOVFolderTree::SetRootPath(const std::string& value) {
    rootPath_ = value;
    if (!rootUsePIDL_) Rebuild();
}

void TOVFolderTree::Rebuild() {
    std::unique_ptr<TOVFolderNode> root;
    if (rootUsePIDL_) {
        // Special folders: the Computer's places, the Desktop's, or a folder of the user's.
        auto folderRoot = [&](QStandardPaths::StandardLocation location, const char* icon) {
            const QString path = QStandardPaths::writableLocation(location);
            root = std::make_unique<TOVFolderNode>();
            root->Kind = nkPlace;
            root->Path = path.toStdString();
            root->Caption = QStandardPaths::displayName(location);
            root->IconName = icon;
        };
        switch (rootPIDL_) {
        // No root: the tree is left empty.
        case ovpdNone: break;
        case ovpdDesktop:
        // A custom root is shown as the Desktop.
        case ovpdCustom:
            root = std::make_unique<TOVFolderNode>();
            root->Kind = nkDesktop;
            root->Caption = "Desktop";
            root->IconName = "user-desktop";
            break;
        case ovpdDesktopFolder: folderRoot(QStandardPaths::DesktopLocation, "user-desktop"); break;
        case ovpdDocuments: folderRoot(QStandardPaths::DocumentsLocation, "folder-documents"); break;
        case ovpdPictures: folderRoot(QStandardPaths::PicturesLocation, "folder-pictures"); break;
        case ovpdVideo: folderRoot(QStandardPaths::MoviesLocation, "folder-videos"); break;
        case ovpdMusic: folderRoot(QStandardPaths::MusicLocation, "folder-music"); break;
        case ovpdAppData: folderRoot(QStandardPaths::GenericConfigLocation, "folder"); break;
        case ovpdLocalAppData: folderRoot(QStandardPaths::GenericDataLocation, "folder"); break;
        case ovpdStartMenu: folderRoot(QStandardPaths::ApplicationsLocation, "folder"); break;
        case ovpdFavorites: folderRoot(QStandardPaths::HomeLocation, "user-home"); break;
        case ovpdRecycleBin:
            root = std::make_unique<TOVFolderNode>();
            root->Kind = nkPlace;
            root->Path = TrashFolder();
            root->Caption = "Trash";
            root->IconName = "user-trash";
            break;
        // This branch takes ovpdDrives, ovpdNetwork, ovpdProgramFiles and ovpdStartUp.
        default:  // the computer, and what Linux has no folder for
            root = std::make_unique<TOVFolderNode>();
            root->Kind = nkComputer;
            root->Caption = "Computer";
            root->IconName = "computer";
            break;
        }
    } else if (!rootPath_.empty()) {
        root = std::make_unique<TOVFolderNode>();
        std::string archive, inner;
        // For an archive path the root is the archive file itself; inner is not used.
        if (SplitArchivePath(rootPath_, true, archive, inner)) {
            root->Kind = nkArchiveFile;
            root->Path = archive;
            root->IconName = "package-x-generic";
        } else {
            root->Kind = nkDirectory;
            // "/home/u/" becomes "/home/u"; "/" becomes "", which the next line turns back into
            // "/".
            root->Path = ov::ExcludeTrailingPathDelimiter(rootPath_);
            if (root->Path.empty()) root->Path.assign(1, '/');  // the file system's root
            root->IconName = "folder";
        }
        // ExtractFileName gives "u" for "/home/u"; "/" is captioned "/" itself.
        root->Caption = QString::fromStdString(root->Path == "/" ? std::string("/") : ov::ExtractFileName(root->Path));
        // RootPath then returns the cleaned path that the root really uses.
        rootPath_ = root->Path;
    }
    // Forgetting the last report makes the new root's selection be reported even when its path
    // equals the old one.
    lastReported_.clear();
    model_->Reset(std::move(root));
    if (TOVFolderNode* top = RootNode()) {
        // The root is shown open and selected.
        ExpandNode(top);
        // The root is selected even when OnExpanding vetoed its expansion.
        setCurrentIndex(IndexOf(top));
    }
}

std::string TOVFolderTree::ArchiveOf(const TOVFolderNode* node) const {
    for (; node; node = node->Parent)
        if (node->Kind == nkArchiveFile) return node->Path;
    return {};
}

std::string TOVFolderTree::NodePath(const TOVFolderNode* node) const {
    if (!node || node->Kind == nkComputer || node->Kind == nkDesktop || node->Kind == nkNetwork) return {};
    // An archive folder "2019" in "/a/p.zip" gives "/a/p.zip/2019/".
    if (node->Kind == nkArchiveFolder) return ArchiveOf(node) + "/" + node->Path + "/";
    return node->Path;
}

std::string TOVFolderTree::Folder() const { return NodePath(NodeAt(currentIndex())); }

// --- expanding, clicks and keys ---

bool TOVFolderTree::ExpandNode(TOVFolderNode* node) {
    if (!node) return false;
    bool allow = true;
    if (OnExpanding) OnExpanding(*this, node, allow);
    if (!allow) return false;
    // Folders on disk are listed again on each expansion (what is open below them stays);
    // an archive's folders come from its catalogue once.
    const bool disk = node->Kind == nkDirectory || node->Kind == nkPlace;
    // A forced listing happens only for a filled folder on disk that is being opened from
    // collapsed, so pressing Plus on an open node does not list it again.
    FillNode(node, node->Filled && disk && UpdateOnExpand && !isExpanded(IndexOf(node)));
    const QModelIndex index = IndexOf(node);
    // A node whose listing found no children stays collapsed, yet the call still returns true:
    // false means only null or a veto.
    if (index.isValid() && !node->Children.empty()) expand(index);
    return true;
}

void TOVFolderTree::ToggleNode(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (isExpanded(index))
        collapse(index);
    else
        ExpandNode(NodeAt(index));
}

bool TOVFolderTree::OnButton(const QModelIndex& index, QPoint at) const {
    if (!index.isValid() || !model_->hasChildren(index)) return false;
    const QRect item = visualRect(index);
    // The expand button is taken to be the indentation strip left of the row: with the row
    // starting at x 40 and an indentation of 20, x from 20 to 39 hits it.
    return at.x() < item.left() && at.x() >= item.left() - indentation();
}

void TOVFolderTree::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && OnButton(index, at)) {
        // The click does not reach QTreeView, so pressing the button toggles without selecting the
        // row.
        ToggleNode(index);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TOVFolderTree::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // A double-click on any row toggles it and is not passed on.
        ToggleNode(index);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TOVFolderTree::keyPressEvent(QKeyEvent* event) {
    if (EnableKeyboardShortcuts && HandleShortcut(event)) return;
    const QModelIndex index = currentIndex();
    TOVFolderNode* node = NodeAt(index);
    switch (event->key()) {
    case Qt::Key_Right:
        // Right expands a collapsed node that has children, else moves to its first child, else
        // does nothing; Qt never sees the key.
        if (node && !isExpanded(index) && model_->hasChildren(index)) {
            ExpandNode(node);
            return;
        }
        if (node && !node->Children.empty()) {
            setCurrentIndex(IndexOf(node->Children.front().get()));
            return;
        }
        return;
    case Qt::Key_Plus:
        if (node) ExpandNode(node);
        return;
    case Qt::Key_Minus:
        if (index.isValid()) collapse(index);
        return;
    case Qt::Key_Left:
        if (index.isValid() && isExpanded(index)) {
            collapse(index);
            return;
        }
        // Left on a collapsed node moves to its parent, but never to the model's hidden Top.
        if (node && node->Parent && node->Parent != model_->Top()) setCurrentIndex(IndexOf(node->Parent));
        return;
    default: QTreeView::keyPressEvent(event);
    }
}

void TOVFolderTree::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    // A report held back while the tree was hidden goes out once it is shown.
    if (reportPending_) NotifyFolderChange();
}

void TOVFolderTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // Attached views are synced before the change is reported.
    SyncAttachedViews();
    NotifyFolderChange();
}

// Once per change of the selected folder, and never while the tree is not shown (it reports
// when it appears).
void TOVFolderTree::NotifyFolderChange() {
    if (!isVisible()) {
        reportPending_ = true;
        return;
    }
    reportPending_ = false;
    const std::string folder = Folder();
    // Computer, Desktop and Network all give "", so moving between them is not reported, and
    // neither is selecting one of them first, while lastReported_ is still empty.
    if (folder == lastReported_) return;
    lastReported_ = folder;
    if (OnFolderChange) OnFolderChange(*this, folder);
}
