// The folder tree: finding a folder's node by its path, selecting special folders and the folder
// the attached views show, and refreshing.
#include "foldertree/folder_tree.h"
#include "foldertree/folder_tree_model.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <unordered_map>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "core/string_utils.h"
#include "foldertree/linux_places.h"
#include "mview/icon_images.h"
#include "mview/mview_sort.h"
#include "mview/ovanta_mview.h"
#include "platform/wait_cursor.h"

// --- finding, selecting and following folders ---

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
