#pragma once
// The places of the machine as desktop file managers show them: Home, the XDG folders, the file
// system's root and the mounted volumes (from the mount table, never by touching the mounts).
// Any thread.
#include <QString>
#include <string>
#include <vector>

struct TOVPlace {
    QString Caption;
    std::string Path;
    QString IconName;
};

struct TOVMount {
    std::string Source;      // the device ("/dev/sdb1"), or a network source
    std::string MountPoint;  // unescaped
    std::string FileSystem;
};

// The mounts of a /proc/self/mountinfo text (octal escapes in paths undone).
std::vector<TOVMount> ParseMountInfo(const std::string& text);
// Block-device volumes mounted under /media, /run/media or the home folder.
std::vector<TOVMount> UserVolumes(const std::vector<TOVMount>& mounts, const std::string& home);
// Home, then the XDG folders that exist and differ from Home, then "File System", then volumes
// (labelled by their volume label when /dev/disk/by-label names one).
std::vector<TOVPlace> ComputerPlaces();
// Mounts of network file systems (NFS, SMB/CIFS, SSHFS and other FUSE network mounts).
std::vector<TOVMount> NetworkMounts(const std::vector<TOVMount>& mounts);
std::vector<TOVMount> CurrentMounts();
// The folder of the trash's files ($XDG_DATA_HOME/Trash/files).
std::string TrashFolder();
