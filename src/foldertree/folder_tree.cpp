#include "foldertree/folder_tree.h"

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
    std::vector<std::unique_ptr<TOVFolderNode>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TOVFolderNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->Children) pending.push_back(std::move(child));
        node->Children.clear();
    }
}

int TOVFolderNode::Depth() const {
    int depth = 0;
    for (const TOVFolderNode* n = Parent; n; n = n->Parent) ++depth;
    return depth;
}

namespace {

// Sorts nodes in natural order, each name's key made once.
void SortNaturally(std::vector<std::unique_ptr<TOVFolderNode>>& nodes) {
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) keys.emplace_back(NaturalSortKey(nodes[i]->Caption), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        if (order != 0) return order < 0;
        return nodes[a.second]->Caption.toUtf8() < nodes[b.second]->Caption.toUtf8();
    });
    std::vector<std::unique_ptr<TOVFolderNode>> sorted;
    sorted.reserve(nodes.size());
    for (const auto& k : keys) sorted.push_back(std::move(nodes[k.second]));
    nodes.swap(sorted);
}

QString NodeKey(const TOVFolderNode& node) { return node.Caption + QChar(char16_t(0xE000 + node.Kind)); }

}  // namespace

// Done by hand rather than by QCollator, whose numeric mode depends on how Qt was built.
bool NaturalLess(const QString& a, const QString& b) {
    const int order = NaturalSortKey(a).compare(NaturalSortKey(b));
    if (order != 0) return order < 0;
    return a.toUtf8() < b.toUtf8();  // names the order holds equal: by bytes
}

// --- the model: our nodes, children inserted in one block per parent ---

class TOVFolderModel : public QAbstractItemModel {
public:
    explicit TOVFolderModel(TOVFolderTree& tree) : tree_(tree), top_(std::make_unique<TOVFolderNode>()) {}

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractItemModel::flags(index);
        const TOVFolderNode* node = Node(index);
        if (!index.isValid()) return flags;
        if (tree_.checkBoxes_) flags |= Qt::ItemIsUserCheckable;
        if (!tree_.ReadOnly && tree_.Renamable(node)) flags |= Qt::ItemIsEditable;
        if (tree_.AutoDropFiles && (node->Kind == nkDirectory || node->Kind == nkPlace)) flags |= Qt::ItemIsDropEnabled;
        if (tree_.AutoDragFiles && (node->Kind == nkDirectory || node->Kind == nkPlace)) flags |= Qt::ItemIsDragEnabled;
        return flags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        TOVFolderNode* node = Node(index);
        if (!index.isValid()) return false;
        if (role == Qt::CheckStateRole && tree_.checkBoxes_) {
            const bool checked = value.toInt() == Qt::Checked;
            if (checked == node->Checked) return false;
            node->Checked = checked;
            emit dataChanged(index, index, {Qt::CheckStateRole});
            if (tree_.OnCheckBoxChanged) tree_.OnCheckBoxChanged(tree_, node, checked);
            return true;
        }
        if (role == Qt::EditRole) return tree_.RenameFolder(node, value.toString().toStdString());
        return false;
    }
    void Changed(TOVFolderNode* node) {
        const QModelIndex index = Index(node);
        emit dataChanged(index, index);
    }

    TOVFolderNode* Top() const { return top_.get(); }
    TOVFolderNode* Node(const QModelIndex& index) const {
        return index.isValid() ? static_cast<TOVFolderNode*>(index.internalPointer()) : top_.get();
    }
    QModelIndex Index(const TOVFolderNode* node) const {
        if (!node || node == top_.get()) return {};
        return createIndex(node->Row, 0, const_cast<TOVFolderNode*>(node));
    }
    void Reset(std::unique_ptr<TOVFolderNode> root) {
        beginResetModel();
        top_ = std::make_unique<TOVFolderNode>();
        top_->Filled = true;
        if (root) {
            root->Parent = top_.get();
            root->Row = 0;
            top_->Children.push_back(std::move(root));
        }
        endResetModel();
    }
    void SetChildren(TOVFolderNode* node, std::vector<std::unique_ptr<TOVFolderNode>> children) {
        const QModelIndex parent = Index(node);
        if (!node->Children.empty()) {
            beginRemoveRows(parent, 0, int(node->Children.size()) - 1);
            node->Children.clear();
            endRemoveRows();
        }
        node->Filled = true;
        node->MayHaveChildren = !children.empty();
        if (children.empty()) {
            emit dataChanged(parent, parent);
            return;
        }
        for (size_t i = 0; i < children.size(); ++i) {
            children[i]->Parent = node;
            children[i]->Row = int(i);
        }
        beginInsertRows(parent, 0, int(children.size()) - 1);
        node->Children = std::move(children);
        endInsertRows();
    }
    // A listing again: children still there keep their nodes (and what is open below them),
    // vanished ones go, new ones come, and the order is fresh's.
    void MergeChildren(TOVFolderNode* node, std::vector<std::unique_ptr<TOVFolderNode>> fresh) {
        if (node->Children.empty()) return SetChildren(node, std::move(fresh));
        const QModelIndex parent = Index(node);
        QHash<QString, size_t> rank;  // name and kind -> place in the new listing
        rank.reserve(qsizetype(fresh.size()));
        for (size_t i = 0; i < fresh.size(); ++i) rank.insert(NodeKey(*fresh[i]), i);
        // Vanished children, from the last to the first.
        for (int row = int(node->Children.size()) - 1; row >= 0; --row) {
            if (rank.contains(NodeKey(*node->Children[size_t(row)]))) continue;
            beginRemoveRows(parent, row, row);
            node->Children.erase(node->Children.begin() + row);
            for (size_t i = size_t(row); i < node->Children.size(); ++i) node->Children[i]->Row = int(i);
            endRemoveRows();
        }
        // The ones kept stay; the new ones are appended in one block.
        QSet<QString> kept;
        kept.reserve(qsizetype(node->Children.size()));
        for (const auto& child : node->Children) kept.insert(NodeKey(*child));
        std::vector<std::unique_ptr<TOVFolderNode>> added;
        for (auto& f : fresh)
            if (!kept.contains(NodeKey(*f))) added.push_back(std::move(f));
        if (!added.empty()) {
            const int first = int(node->Children.size());
            beginInsertRows(parent, first, first + int(added.size()) - 1);
            for (auto& a : added) {
                a->Parent = node;
                a->Row = int(node->Children.size());
                node->Children.push_back(std::move(a));
            }
            endInsertRows();
        }
        // Then the order of the listing, telling the views where their rows went.
        emit layoutAboutToBeChanged({QPersistentModelIndex(parent)});
        const QModelIndexList before = persistentIndexList();
        std::vector<std::pair<size_t, std::unique_ptr<TOVFolderNode>>> order;
        order.reserve(node->Children.size());
        for (auto& child : node->Children) order.emplace_back(rank.value(NodeKey(*child)), std::move(child));
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < order.size(); ++i) {
            node->Children[i] = std::move(order[i].second);
            node->Children[i]->Row = int(i);
        }
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before) {
            TOVFolderNode* moved = Node(old);
            after.push_back(old.isValid() ? createIndex(moved->Row, old.column(), moved) : old);
        }
        changePersistentIndexList(before, after);
        node->Filled = true;
        node->MayHaveChildren = !node->Children.empty();
        emit layoutChanged({QPersistentModelIndex(parent)});
    }

    int Count() const {
        int count = 0;
        std::vector<const TOVFolderNode*> stack{top_.get()};
        while (!stack.empty()) {
            const TOVFolderNode* n = stack.back();
            stack.pop_back();
            count += int(n->Children.size());
            for (const auto& c : n->Children) stack.push_back(c.get());
        }
        return count;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const TOVFolderNode* node = Node(parent);
        if (column != 0 || row < 0 || size_t(row) >= node->Children.size()) return {};
        return createIndex(row, 0, node->Children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override {
        const TOVFolderNode* node = Node(child);
        if (!child.isValid() || !node->Parent || node->Parent == top_.get()) return {};
        return createIndex(node->Parent->Row, 0, node->Parent);
    }
    int rowCount(const QModelIndex& parent) const override {
        if (parent.column() > 0) return 0;
        return int(Node(parent)->Children.size());
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& parent) const override {
        const TOVFolderNode* node = Node(parent);
        return !node->Children.empty() || (!node->Filled && node->MayHaveChildren);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const TOVFolderNode* node = Node(index);
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole) return node->Caption;
        if (role == Qt::CheckStateRole && tree_.checkBoxes_) return node->Checked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::SizeHintRole) {
            // The row's height with its spacing; its width holds the whole name (the pane
            // scrolls sideways rather than cut it).
            // (The icon, the gaps the style puts around it and the text, and the text itself.)
            const int icon = tree_.showIcons_ ? std::max(tree_.iconSize().width(), 16) : 0;
            return QSize(icon + tree_.fontMetrics().horizontalAdvance(node->Caption) + 32,
                         tree_.fontMetrics().height() + tree_.spacing_);
        }
        if (role == Qt::DecorationRole) {
            if (!tree_.showIcons_) return {};
            const QIcon icon = QIcon::fromTheme(node->IconName, QIcon::fromTheme("folder"));
            return icon;
        }
        return {};
    }

private:
    TOVFolderTree& tree_;
    std::unique_ptr<TOVFolderNode> top_;
};

// --- the tree ---

TOVFolderTree::TOVFolderTree(QWidget* parent) : QTreeView(parent), model_(std::make_unique<TOVFolderModel>(*this)) {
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
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragDropMode(QAbstractItemView::DragDrop);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { NodeCollapsed(index); });
    Rebuild();
}

void TOVFolderTree::SetAutoRefresh(bool value) {
    if (autoRefresh_ == value) return;
    autoRefresh_ = value;
    if (value) {
        monitor_ = std::make_unique<TOVFolderMonitor>([this](const std::set<std::string>& folders) { FoldersChanged(folders); },
                                                      [this] { MountsChanged(); });
        // What is open now is watched from now on.
        std::vector<TOVFolderNode*> stack;
        if (TOVFolderNode* root = RootNode()) stack.push_back(root);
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
    if (node->Kind == nkDirectory || node->Kind == nkPlace) monitor_->Watch(node->Path);
}

// Collapsing stops the watches below the node; its own goes on.
void TOVFolderTree::NodeCollapsed(const QModelIndex& index) {
    const TOVFolderNode* node = NodeAt(index);
    if (monitor_ && node && (node->Kind == nkDirectory || node->Kind == nkPlace)) monitor_->UnwatchBelow(node->Path);
}

void TOVFolderTree::FoldersChanged(const std::set<std::string>& folders) {
    for (const std::string& folder : folders) {
        TOVFolderNode* node = FindNodeByPath(folder, false);
        if (!node || !node->Filled || node->Path != folder) continue;
        ++monitorRefreshes_;
        FillNode(node, true);
    }
}

void TOVFolderTree::MountsChanged() {
    TOVFolderNode* root = RootNode();
    if (root && root->Kind == nkComputer && root->Filled) FillNode(root, true);
}

TOVFolderTree::~TOVFolderTree() {
    // A tree that goes away reports nothing more (dropping the model moves the selection).
    OnFolderChange = nullptr;
    OnExpanding = nullptr;
    OnAddFolder = nullptr;
    monitor_.reset();
    setModel(nullptr);
}

TOVFolderNode* TOVFolderTree::NodeAt(const QModelIndex& index) const {
    return index.isValid() ? model_->Node(index) : nullptr;
}

QModelIndex TOVFolderTree::IndexOf(const TOVFolderNode* node) const { return model_->Index(node); }

TOVFolderNode* TOVFolderTree::RootNode() const {
    TOVFolderNode* top = model_->Top();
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
        case ovpdNone: break;
        case ovpdDesktop:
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
        if (SplitArchivePath(rootPath_, true, archive, inner)) {
            root->Kind = nkArchiveFile;
            root->Path = archive;
            root->IconName = "package-x-generic";
        } else {
            root->Kind = nkDirectory;
            root->Path = ov::ExcludeTrailingPathDelimiter(rootPath_);
            if (root->Path.empty()) root->Path.assign(1, '/');  // the file system's root
            root->IconName = "folder";
        }
        root->Caption = QString::fromStdString(root->Path == "/" ? std::string("/") : ov::ExtractFileName(root->Path));
        rootPath_ = root->Path;
    }
    lastReported_.clear();
    model_->Reset(std::move(root));
    if (TOVFolderNode* top = RootNode()) {
        // The root is shown open and selected.
        ExpandNode(top);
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
    if (node->Kind == nkArchiveFolder) return ArchiveOf(node) + "/" + node->Path + "/";
    return node->Path;
}

std::string TOVFolderTree::Folder() const { return NodePath(NodeAt(currentIndex())); }

void TOVFolderTree::FillNode(TOVFolderNode* node, bool force) {
    if (!node || (node->Filled && !force)) return;
    // The cursor comes back however the listing ends.
    struct TWait {
        TWait() { PushWaitCursor(); }
        ~TWait() { PopWaitCursor(); }
    } wait;
    switch (node->Kind) {
    case nkComputer: FillPlaces(node); break;
    case nkDesktop: FillDesktop(node); break;
    case nkNetwork: FillNetwork(node); break;
    case nkArchiveFile:
    case nkArchiveFolder: FillFromArchive(node); break;
    default: FillFromDisk(node); break;
    }
    StartMonitor(node);
}

void TOVFolderTree::FillPlaces(TOVFolderNode* node) {
    std::vector<std::unique_ptr<TOVFolderNode>> children;
    for (const TOVPlace& place : ComputerPlaces()) {
        auto child = std::make_unique<TOVFolderNode>();
        child->Kind = nkPlace;
        child->Caption = place.Caption;
        child->Path = place.Path;
        child->IconName = place.IconName;
        children.push_back(std::move(child));
    }
    model_->MergeChildren(node, std::move(children));
}

void TOVFolderTree::FillDesktop(TOVFolderNode* node) {
    std::vector<std::unique_ptr<TOVFolderNode>> children;
    auto add = [&](TOVNodeKind kind, const QString& caption, const std::string& path, const char* icon) {
        auto child = std::make_unique<TOVFolderNode>();
        child->Kind = kind;
        child->Caption = caption;
        child->Path = path;
        child->IconName = icon;
        children.push_back(std::move(child));
    };
    add(nkPlace, "Home", QDir::homePath().toStdString(), "user-home");
    add(nkComputer, "Computer", std::string(), "computer");
    if (!NetworkMounts(CurrentMounts()).empty()) add(nkNetwork, "Network", std::string(), "network-workgroup");
    add(nkPlace, "Trash", TrashFolder(), "user-trash");
    model_->MergeChildren(node, std::move(children));
}

void TOVFolderTree::FillNetwork(TOVFolderNode* node) {
    std::vector<std::unique_ptr<TOVFolderNode>> children;
    for (const TOVMount& m : NetworkMounts(CurrentMounts())) {
        auto child = std::make_unique<TOVFolderNode>();
        child->Kind = nkPlace;
        child->Caption = QString::fromStdString(m.Source);
        child->Path = m.MountPoint;
        child->IconName = "folder-remote";
        children.push_back(std::move(child));
    }
    model_->MergeChildren(node, std::move(children));
}

void TOVFolderTree::FillFromDisk(TOVFolderNode* node) {
    const QDir dir(QString::fromStdString(node->Path));
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (ViewTypes & ovvtHiddenFolders) filters |= QDir::Hidden;
    std::vector<std::unique_ptr<TOVFolderNode>> children;
    const std::string base = node->Path == "/" ? std::string() : node->Path;
    for (const QString& name : dir.entryList(filters, QDir::Unsorted)) {
        const std::string path = base + "/" + name.toStdString();
        bool allow = true;
        if (OnAddFolder) OnAddFolder(*this, path, allow);
        if (!allow) continue;
        auto child = std::make_unique<TOVFolderNode>();
        child->Kind = nkDirectory;
        child->Caption = name;
        child->Path = path;
        child->IconName = "folder";
        children.push_back(std::move(child));
    }
    if (ViewTypes & ovvtZipFiles) {
        // Archive files are folders too; a directory named like one stays a directory (above).
        QDir::Filters files = QDir::Files;
        if (ViewTypes & ovvtHiddenFolders) files |= QDir::Hidden;
        for (const QString& name : dir.entryList(files, QDir::Unsorted)) {
            if (!MatchesWildcardList(name.toStdString(), kArchiveWildcardList)) continue;
            auto child = std::make_unique<TOVFolderNode>();
            child->Kind = nkArchiveFile;
            child->Caption = name;
            child->Path = base + "/" + name.toStdString();
            child->IconName = "package-x-generic";
            children.push_back(std::move(child));
        }
    }
    SortNaturally(children);
    model_->MergeChildren(node, std::move(children));
}

void TOVFolderTree::FillFromArchive(TOVFolderNode* node) {
    const std::string archive = ArchiveOf(node);
    const std::string inner = node->Kind == nkArchiveFile ? std::string() : node->Path;
    std::shared_ptr<TOVArchiveCatalog> catalog;
    try {
        catalog = TOVArchiveCatalog::Open(archive);
    } catch (...) {
        model_->SetChildren(node, {});
        throw;
    }
    // The catalogue's folder index knows every folder once, from one pass over the items:
    // folder items and folders that exist only on deeper paths alike, letter case kept.
    std::vector<std::unique_ptr<TOVFolderNode>> children;
    for (std::string& name : catalog->SubfolderNames(inner)) {
        if (name.empty() || name == "." || name == "..") continue;  // odd stored paths make no node
        auto child = std::make_unique<TOVFolderNode>();
        child->Kind = nkArchiveFolder;
        child->Caption = QString::fromStdString(name);
        child->Path = inner.empty() ? name : inner + "/" + name;
        child->IconName = "folder";
        child->MayHaveChildren = catalog->HasSubfolders(child->Path);
        children.push_back(std::move(child));
    }
    SortNaturally(children);
    model_->SetChildren(node, std::move(children));
}

bool TOVFolderTree::ExpandNode(TOVFolderNode* node) {
    if (!node) return false;
    bool allow = true;
    if (OnExpanding) OnExpanding(*this, node, allow);
    if (!allow) return false;
    // Folders on disk are listed again on each expansion (what is open below them stays);
    // an archive's folders come from its catalogue once.
    const bool disk = node->Kind == nkDirectory || node->Kind == nkPlace;
    FillNode(node, node->Filled && disk && UpdateOnExpand && !isExpanded(IndexOf(node)));
    const QModelIndex index = IndexOf(node);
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
    return at.x() < item.left() && at.x() >= item.left() - indentation();
}

void TOVFolderTree::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && OnButton(index, at)) {
        ToggleNode(index);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TOVFolderTree::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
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
        if (node && node->Parent && node->Parent != model_->Top()) setCurrentIndex(IndexOf(node->Parent));
        return;
    default: QTreeView::keyPressEvent(event);
    }
}

void TOVFolderTree::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    if (reportPending_) NotifyFolderChange();
}

void TOVFolderTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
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
    if (folder == lastReported_) return;
    lastReported_ = folder;
    if (OnFolderChange) OnFolderChange(*this, folder);
}

TOVFolderNode* TOVFolderTree::FindNodeByPath(const std::string& path, bool expandAlong) {
    TOVFolderNode* root = RootNode();
    if (!root || path.empty()) return nullptr;
    std::string archive, inner;
    const bool intoArchive = SplitArchivePath(path, true, archive, inner);
    const std::string diskPath = intoArchive ? archive : ov::ExcludeTrailingPathDelimiter(path);

    // Down the tree to the node of the folder on disk (or the archive file).
    TOVFolderNode* node = nullptr;
    // The places to start from: below the virtual nodes (Desktop, Computer, Network), listed as needed.
    std::vector<TOVFolderNode*> starts;
    std::vector<TOVFolderNode*> virtuals{root};
    while (!virtuals.empty()) {
        TOVFolderNode* v = virtuals.back();
        virtuals.pop_back();
        if (v->Kind != nkComputer && v->Kind != nkDesktop && v->Kind != nkNetwork) {
            starts.push_back(v);
            continue;
        }
        FillNode(v);
        for (auto& child : v->Children) virtuals.push_back(child.get());
    }
    // The deepest place or root whose path leads to the target: what lies below it must match.
    size_t best = 0;
    for (TOVFolderNode* start : starts) {
        const std::string& base = start->Path;
        const bool leads = diskPath == base || base == "/" ||
                           (diskPath.size() > base.size() && diskPath.compare(0, base.size(), base) == 0 && diskPath[base.size()] == '/');
        if (leads && base.size() >= best) {
            node = start;
            best = base.size();
        }
    }
    if (!node) return nullptr;  // outside the root
    std::string rest = diskPath.size() > node->Path.size() ? diskPath.substr(node->Path == "/" ? 1 : node->Path.size() + 1) : "";
    for (const std::string& part : ov::SplitText(rest, '/')) {
        if (part.empty()) continue;
        FillNode(node);
        if (expandAlong) ExpandNode(node);
        TOVFolderNode* next = nullptr;
        for (auto& child : node->Children)
            if (child->Caption.toStdString() == part) next = child.get();
        if (!next) return nullptr;
        node = next;
    }
    if (!intoArchive || inner.empty() || inner == "/") return node;
    if (node->Kind != nkArchiveFile) return nullptr;  // only an archive file's node opens the archive
    // Inside the archive: the exact letter case first, another case only when no folder has it.
    for (const std::string& part : ov::SplitText(inner, '/')) {
        if (part.empty()) continue;
        FillNode(node);
        if (expandAlong) ExpandNode(node);
        TOVFolderNode* exact = nullptr;
        TOVFolderNode* other = nullptr;
        for (auto& child : node->Children) {
            const std::string caption = child->Caption.toStdString();
            if (caption == part) exact = child.get();
            else if (!other && ov::SameTextAscii(caption, part)) other = child.get();
        }
        node = exact ? exact : other;
        if (!node) return nullptr;
    }
    return node;
}

std::string TOVFolderTree::FolderName(const TOVFolderNode* node) const {
    if (node && node->Kind == nkComputer) return kDrivesFolderName;
    if (node && node->Kind == nkDesktop) return kDesktopFolderName;
    return NodePath(node);
}

TOVFolderNode* TOVFolderTree::SelectSpecialFolder(TPidl kind) {
    // Breadth first: the nearest node of that kind.
    std::vector<TOVFolderNode*> level;
    if (TOVFolderNode* root = RootNode()) level.push_back(root);
    while (!level.empty()) {
        std::vector<TOVFolderNode*> next;
        for (TOVFolderNode* node : level) {
            const bool match = (kind == ovpdDrives && node->Kind == nkComputer) ||
                               ((kind == ovpdDesktop || kind == ovpdCustom) && node->Kind == nkDesktop) ||
                               (kind == ovpdNetwork && node->Kind == nkNetwork);
            if (match) {
                setCurrentIndex(IndexOf(node));
                scrollTo(IndexOf(node));
                return node;
            }
            for (auto& child : node->Children) next.push_back(child.get());
        }
        level.swap(next);
    }
    return nullptr;
}

void TOVFolderTree::SetDefaultFolder(TOVDefaultFolder value) {
    defaultFolder_ = value;
    QString folder;
    switch (value) {
    case ovdfDesktop: folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case ovdfRootDir: folder = "/"; break;
    case ovdfMyDocuments: folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    case ovdfMyPictures: folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); break;
    case ovdfMyVideos: folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); break;
    case ovdfAppExe: folder = QCoreApplication::applicationDirPath(); break;
    case ovdfSpecified: return;  // Folder as set
    default: break;  // the root
    }
    SetFolder(folder.toStdString());
}

void TOVFolderTree::SetSpacing(int value) {
    spacing_ = std::max(0, value);
    doItemsLayout();
}

void TOVFolderTree::SetShowIcons(bool value) {
    showIcons_ = value;
    viewport()->update();
}

void TOVFolderTree::SetAttachedMView(TOvantaMView* view) {
    attachedMView_ = view;
    SyncAttachedViews();
}

// The attached thumbnail view lists the selected archive folder (plain folders leave it empty).
void TOVFolderTree::SyncAttachedViews() {
    if (!attachedMView_ || syncing_) return;
    syncing_ = true;
    const std::string folder = ov::ExcludeTrailingPathDelimiter(NodePath(NodeAt(currentIndex())));
    attachedMView_->LockUpdate();
    try {
        attachedMView_->Clear();
        if (!folder.empty() && IsArchivePath(folder, false))
            attachedMView_->FillFromArchive(folder + "/", std::string(), ovfAllFiles, std::string(), true, ovdtNone,
                                            ovdtNone, ovdtFilename, true);
    } catch (const std::exception&) {
        // An archive that cannot be read shows nothing; the tree's own fill said why.
    }
    attachedMView_->UnlockUpdate();
    syncing_ = false;
}

void TOVFolderTree::SetFolder(const std::string& path) {
    // The two folders without a path, by their special names.
    if (ov::SameTextAscii(path, kDesktopFolderName)) {
        SelectSpecialFolder(ovpdDesktop);
        return;
    }
    if (ov::SameTextAscii(path, kDrivesFolderName)) {
        SelectSpecialFolder(ovpdDrives);
        return;
    }
    // The selected folder itself (with or without a trailing "/"): nothing happens.
    if (!path.empty() && ov::IncludeTrailingPathDelimiter(Folder()) == ov::IncludeTrailingPathDelimiter(path)) return;
    TOVFolderNode* node = path.empty() ? RootNode() : FindNodeByPath(path, true);
    if (!node) return;  // nothing below the root: the selection stays
    if (node->Parent && node->Parent != model_->Top()) {
        for (TOVFolderNode* up = node->Parent; up && up != model_->Top(); up = up->Parent) expand(IndexOf(up));
    }
    ExpandNode(node);  // its sub-folders are listed and shown
    const QModelIndex index = IndexOf(node);
    setCurrentIndex(index);
    scrollTo(index);
}

void TOVFolderTree::RefreshTree() {
    // What was open and selected, by path, to open and select again.
    std::vector<std::string> expanded;
    std::vector<TOVFolderNode*> stack;
    if (TOVFolderNode* root = RootNode()) stack.push_back(root);
    while (!stack.empty()) {
        TOVFolderNode* node = stack.back();
        stack.pop_back();
        if (!isExpanded(IndexOf(node))) continue;
        if (!NodePath(node).empty()) expanded.push_back(NodePath(node));
        for (auto& child : node->Children) stack.push_back(child.get());
    }
    const std::string selected = Folder();
    const std::string reported = lastReported_;
    TOVArchiveCatalog::ForgetAll();  // archives are read again
    Rebuild();
    lastReported_ = reported;
    for (const std::string& path : expanded)
        if (TOVFolderNode* node = FindNodeByPath(path, true)) ExpandNode(node);
    if (!selected.empty()) SetFolder(selected);
}
