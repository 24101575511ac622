// The folder tree's nodes filled: places, the desktop, the network, folders on disk and folders
// inside archives, each listed in natural order.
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

namespace {

// Sorts nodes in natural order, each name's key made once.
void SortNaturally(std::vector<std::unique_ptr<TOVFolderNode>>& nodes) {
    // Each entry pairs a caption's natural sort key with the node's current index, so every key is
    // computed once rather than on every comparison.
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) keys.emplace_back(NaturalSortKey(nodes[i]->Caption), i);
    // When two captions share a natural key, their UTF-8 bytes decide the order, so the result
    // does not depend on the unsorted order of the disk listing.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        if (order != 0) return order < 0;
        return nodes[a.second]->Caption.toUtf8() < nodes[b.second]->Caption.toUtf8();
    });
    // Nodes are moved out by their recorded index into a new vector in sorted order; the emptied
    // originals are discarded with the old vector after the swap.
    std::vector<std::unique_ptr<TOVFolderNode>> sorted;
    sorted.reserve(nodes.size());
    for (const auto& k : keys) sorted.push_back(std::move(nodes[k.second]));
    nodes.swap(sorted);
}

}  // namespace

// --- filling nodes ---

void TOVFolderTree::FillNode(TOVFolderNode* node, bool force) {
    // A null node does nothing; a node already filled is listed again only when force is set, as
    // refreshes and renames do.
    if (!node || (node->Filled && !force)) return;
    // The cursor comes back however the listing ends.
    struct TWait {
        TWait() { PushWaitCursor(); }
        ~TWait() { PopWaitCursor(); }
    } wait;
    // Both archive kinds read the archive catalogue; every other kind, including places and plain
    // directories, is listed from disk.
    switch (node->Kind) {
    case nkComputer: FillPlaces(node); break;
    case nkDesktop: FillDesktop(node); break;
    case nkNetwork: FillNetwork(node); break;
    case nkArchiveFile:
    case nkArchiveFolder: FillFromArchive(node); break;
    default: FillFromDisk(node); break;
    }
    // This runs only after a fill returns normally; an exception from the fill skips it.
    StartMonitor(node);
}

// Places keep the order ComputerPlaces gives them and are not sorted. The merge keeps existing
// place nodes, along with what is open below them.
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

// Desktop children come in a fixed order: Home, Computer, Network and Trash. They are not sorted.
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
    // The Network node is decided again on each fill, so a forced refill after the last network
    // mount goes away drops it through the merge.
    if (!NetworkMounts(CurrentMounts()).empty()) add(nkNetwork, "Network", std::string(), "network-workgroup");
    add(nkPlace, "Trash", TrashFolder(), "user-trash");
    model_->MergeChildren(node, std::move(children));
}

// Each network mount becomes a place node, captioned by its source and pointing at its mount
// point.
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
    // Below the file system root, the base is empty so that children get "/usr" rather than
    // "//usr"; below "/home" the child "docs" gets "/home/docs".
    const std::string base = node->Path == "/" ? std::string() : node->Path;
    // The listing is unsorted because SortNaturally orders all children afterwards.
    for (const QString& name : dir.entryList(filters, QDir::Unsorted)) {
        const std::string path = base + "/" + name.toStdString();
        bool allow = true;
        // The OnAddFolder handler can veto each directory by clearing allow; archive files added
        // below are never offered to it.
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
        // Only plain files whose names match the archive wildcard list become archive nodes;
        // hidden ones are included under the same setting as hidden folders.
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
    // Directories and archive files are sorted together into one natural order.
    SortNaturally(children);
    model_->MergeChildren(node, std::move(children));
}

void TOVFolderTree::FillFromArchive(TOVFolderNode* node) {
    const std::string archive = ArchiveOf(node);
    // An archive file node lists the archive's top level, so its inner path is empty; an archive
    // folder node's Path is already its path inside the archive.
    const std::string inner = node->Kind == nkArchiveFile ? std::string() : node->Path;
    std::shared_ptr<TOVArchiveCatalog> catalog;
    // If the archive cannot be opened, the node is marked filled with no children so that it shows
    // no expander, and the exception goes on to FillNode's caller.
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
        // Child paths are relative to the archive and have no leading slash: "docs" at the top
        // level, and "docs/img" below "docs".
        child->Path = inner.empty() ? name : inner + "/" + name;
        child->IconName = "folder";
        // This is set from the catalogue so the view can show an expander before the child is
        // filled; the model's hasChildren uses it only while Filled is false.
        child->MayHaveChildren = catalog->HasSubfolders(child->Path);
        children.push_back(std::move(child));
    }
    // Archives inside this one are folders too, as archive files on disk are.
    if (ViewTypes & ovvtZipFiles) {
        for (const TOVCatalogChild& item : catalog->Children(inner)) {
            // Items without a catalogue index are skipped, as are items the catalogue does not
            // name as archives.
            if (item.Index < 0 || !catalog->ItemIsArchiveByName(item.Index)) continue;
            auto child = std::make_unique<TOVFolderNode>();
            child->Kind = nkArchiveFile;
            child->Caption = QString::fromStdString(item.Name);
            // A nested archive's node path joins the outer archive's path with the item's stored
            // path, so it can itself be opened as an archive.
            child->Path = ArchiveEntryPath(archive, std::string(catalog->ItemPath(item.Index)));
            child->IconName = "package-x-generic";
            children.push_back(std::move(child));
        }
    }
    SortNaturally(children);
    // SetChildren replaces every row, unlike the merge used on disk, so refilling an archive node
    // drops whatever was expanded below it.
    model_->SetChildren(node, std::move(children));
}
