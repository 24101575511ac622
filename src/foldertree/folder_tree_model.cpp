// The folder tree's model: rows of its nodes, checks, renames and the merge of a new listing.
#include "foldertree/folder_tree_model.h"

#include <QHash>
#include <QIcon>
#include <algorithm>

namespace {

// Equal captions of different kinds are different nodes.
QString NodeKey(const TOVFolderNode& node) { return node.Caption + QChar(char16_t(0xE000 + node.Kind)); }

}  // namespace

// Node() on an invalid index returns the hidden top node, so it is looked up before the validity
// check without harm.
Qt::ItemFlags TOVFolderModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    const TOVFolderNode* node = Node(index);
    if (!index.isValid()) return flags;
    if (tree_.checkBoxes_) flags |= Qt::ItemIsUserCheckable;
    // Editing needs a writable tree and a renamable node: a directory that is not the root and
    // whose path is longer than one character.
    if (!tree_.ReadOnly && tree_.Renamable(node)) flags |= Qt::ItemIsEditable;
    // Drag and drop are limited to folders on disk (directories and places); archive and virtual
    // nodes never accept or start one.
    if (tree_.AutoDropFiles && (node->Kind == nkDirectory || node->Kind == nkPlace)) flags |= Qt::ItemIsDropEnabled;
    if (tree_.AutoDragFiles && (node->Kind == nkDirectory || node->Kind == nkPlace)) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

bool TOVFolderModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TOVFolderNode* node = Node(index);
    if (!index.isValid()) return false;
    // An unchanged check state returns false without a signal; a change is stored, repainted, and
    // only then reported to OnCheckBoxChanged.
    if (role == Qt::CheckStateRole && tree_.checkBoxes_) {
        const bool checked = value.toInt() == Qt::Checked;
        if (checked == node->Checked) return false;
        node->Checked = checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        if (tree_.OnCheckBoxChanged) tree_.OnCheckBoxChanged(tree_, node, checked);
        return true;
    }
    // An edit renames on disk through RenameFolder; when that returns false, the caption stays as
    // it was.
    if (role == Qt::EditRole) return tree_.RenameFolder(node, value.toString().toStdString());
    return false;
}

void TOVFolderModel::Changed(TOVFolderNode* node) {
    const QModelIndex index = Index(node);
    emit dataChanged(index, index);
}

TOVFolderNode* TOVFolderModel::Node(const QModelIndex& index) const {
    // The invalid index stands for the hidden top node, so root-level calls such as
    // rowCount(QModelIndex()) read top's children.
    return index.isValid() ? static_cast<TOVFolderNode*>(index.internalPointer()) : top_.get();
}

QModelIndex TOVFolderModel::Index(const TOVFolderNode* node) const {
    // The top node has no index. For other nodes the stored Row is used, so Row must be renumbered
    // every time children move.
    if (!node || node == top_.get()) return {};
    return createIndex(node->Row, 0, const_cast<TOVFolderNode*>(node));
}

// The old top and all its nodes are destroyed here, so no node pointer taken earlier remains
// valid. The new top is marked filled so it is never listed.
void TOVFolderModel::Reset(std::unique_ptr<TOVFolderNode> root) {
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

// Old rows go in one removal block and new rows come in one insertion block, which keeps the
// views' row bookkeeping simple.
void TOVFolderModel::SetChildren(TOVFolderNode* node, std::vector<std::unique_ptr<TOVFolderNode>> children) {
    const QModelIndex parent = Index(node);
    if (!node->Children.empty()) {
        beginRemoveRows(parent, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    node->Filled = true;
    node->MayHaveChildren = !children.empty();
    // With no children the node loses its expander; dataChanged makes the view redraw it.
    if (children.empty()) {
        emit dataChanged(parent, parent);
        return;
    }
    // Parent and Row are set before the rows are announced, so index() and parent() are already
    // consistent when views query them in endInsertRows.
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
void TOVFolderModel::MergeChildren(TOVFolderNode* node, std::vector<std::unique_ptr<TOVFolderNode>> fresh) {
    // With nothing shown yet, nothing needs keeping, and a plain replace is enough.
    if (node->Children.empty()) return SetChildren(node, std::move(fresh));
    const QModelIndex parent = Index(node);
    QHash<QString, size_t> rank;  // name and kind -> place in the new listing
    rank.reserve(qsizetype(fresh.size()));
    // Keys combine caption and kind. If the fresh listing repeats a key, the later index
    // overwrites the earlier one in rank.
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
    // The set is built after the removals, so it holds only the nodes that survive.
    kept.reserve(qsizetype(node->Children.size()));
    for (const auto& child : node->Children) kept.insert(NodeKey(*child));
    std::vector<std::unique_ptr<TOVFolderNode>> added;
    // A fresh node whose key is already kept is not moved out and is discarded with fresh; the
    // existing node stays, with its children and expansion.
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
    // Every surviving child has a key in rank, because the others were removed. With fresh order
    // [b, a, c], existing [a, b] and appended c give ranks 1, 0 and 2 and end up as b, a, c.
    for (auto& child : node->Children) order.emplace_back(rank.value(NodeKey(*child)), std::move(child));
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < order.size(); ++i) {
        node->Children[i] = std::move(order[i].second);
        node->Children[i]->Row = int(i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    // The node objects are the same, only their Row changes, so each persistent index is rebuilt
    // from its node's new Row with the same pointer and column.
    for (const QModelIndex& old : before) {
        TOVFolderNode* moved = Node(old);
        after.push_back(old.isValid() ? createIndex(moved->Row, old.column(), moved) : old);
    }
    changePersistentIndexList(before, after);
    node->Filled = true;
    node->MayHaveChildren = !node->Children.empty();
    emit layoutChanged({QPersistentModelIndex(parent)});
}

// This counts every node below the hidden top: a root with two children, one of which has three,
// gives 1 + 2 + 3 = 6.
int TOVFolderModel::Count() const {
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

QModelIndex TOVFolderModel::index(int row, int column, const QModelIndex& parent) const {
    const TOVFolderNode* node = Node(parent);
    // Only column 0 exists, and an out-of-range row yields an invalid index.
    if (column != 0 || row < 0 || size_t(row) >= node->Children.size()) return {};
    return createIndex(row, 0, node->Children[size_t(row)].get());
}

QModelIndex TOVFolderModel::parent(const QModelIndex& child) const {
    const TOVFolderNode* node = Node(child);
    // Children of the hidden top, such as the root, report the invalid index as their parent.
    if (!child.isValid() || !node->Parent || node->Parent == top_.get()) return {};
    return createIndex(node->Parent->Row, 0, node->Parent);
}

int TOVFolderModel::rowCount(const QModelIndex& parent) const {
    // By Qt convention, indexes in columns other than 0 have no children.
    if (parent.column() > 0) return 0;
    return int(Node(parent)->Children.size());
}

bool TOVFolderModel::hasChildren(const QModelIndex& parent) const {
    const TOVFolderNode* node = Node(parent);
    // An unfilled node shows an expander on the strength of MayHaveChildren alone; once filled,
    // only real children count.
    return !node->Children.empty() || (!node->Filled && node->MayHaveChildren);
}

QVariant TOVFolderModel::data(const QModelIndex& index, int role) const {
    const TOVFolderNode* node = Node(index);
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return node->Caption;
    if (role == Qt::CheckStateRole && tree_.checkBoxes_) return node->Checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::SizeHintRole) {
        // The row's height with its spacing; its width holds the whole name (the pane
        // scrolls sideways rather than cut it).
        // (The icon, the gaps the style puts around it and the text, and the text itself.)
        const int icon = tree_.showIcons_ ? std::max(tree_.iconSize().width(), 16) : 0;
        // The width is the icon (at least 16 when icons are shown), plus the text, plus 32 pixels
        // of gaps. A 16-pixel icon and 80 pixels of text give 128.
        return QSize(icon + tree_.fontMetrics().horizontalAdvance(node->Caption) + 32,
                     tree_.fontMetrics().height() + tree_.spacing_);
    }
    if (role == Qt::DecorationRole) {
        if (!tree_.showIcons_) return {};
        // If the theme lacks the node's icon name, the generic "folder" icon is used instead.
        const QIcon icon = QIcon::fromTheme(node->IconName, QIcon::fromTheme("folder"));
        return icon;
    }
    return {};
}
