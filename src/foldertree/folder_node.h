#pragma once
// TOVFolderNode: one folder of the folder tree: a place (Home, File System, a volume), a folder
// on disk, an archive file, or a folder inside an archive. GUI thread.
#include <QString>
#include <memory>
#include <string>
#include <vector>

enum TOVNodeKind : uint8_t {
    nkComputer,       // the "Computer" root: the places
    nkPlace,          // a place below Computer (a folder on disk with its own caption and icon)
    nkDirectory,      // a folder on disk
    nkArchiveFile,    // an archive file: its folders are the children
    nkArchiveFolder,  // a folder inside an archive
    nkDesktop,        // the "Desktop" root: Home, Computer, Network, Trash
    nkNetwork,        // the network mounts
};

struct TOVFolderNode {
    TOVFolderNode() = default;
    // Frees the subtree without recursion: a branch may be very deep.
    ~TOVFolderNode();
    TOVFolderNode(const TOVFolderNode&) = delete;
    TOVFolderNode& operator=(const TOVFolderNode&) = delete;

    TOVFolderNode* Parent = nullptr;
    std::vector<std::unique_ptr<TOVFolderNode>> Children;
    int Row = 0;  // place among the parent's children
    QString Caption;
    // A place, folder or archive file: its path on disk. An archive folder: its inner path
    // ("a/b"), the archive file being the nearest nkArchiveFile ancestor.
    std::string Path;
    TOVNodeKind Kind = nkDirectory;
    QString IconName;  // from the icon theme
    bool Filled = false;           // the children were listed
    bool MayHaveChildren = true;   // draws an expand button until a fill says otherwise
    bool Checked = false;

    bool IsArchiveItem() const { return Kind == nkArchiveFolder; }
    int Depth() const;
};
