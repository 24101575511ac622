/*
 * Lists the places a folder tree shows on Linux: Home, the standard user folders, the root, and
 * the block-device volumes mounted for the user. Mount data comes only from the text of
 * /proc/self/mountinfo. ParseMountInfo splits that text into source, mount point and file system.
 * UserVolumes and NetworkMounts filter that list. ComputerPlaces joins the user volumes with
 * captions taken from the /dev/disk/by-label links.
 */
#include "foldertree/linux_places.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Undoes the octal escapes that mountinfo writes for blanks and similar characters. A backslash
// followed by a digit takes the next characters, up to three, as an octal code, so
// "/media/my\040disk" becomes "/media/my disk". Any other backslash is kept as it is.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() + 1 && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += char(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// True only for strict descendants: "/media/usb" is below "/media", but "/media" itself and
// "/media2/usb" are not. An empty folder matches nothing.
bool Below(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Device -> label, from the links in /dev/disk/by-label (reading links touches no mount).
std::map<std::string, QString> VolumeLabels() {
    std::map<std::string, QString> labels;
    const QDir dir("/dev/disk/by-label");
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // symLinkTarget gives the absolute device path, such as "/dev/sdb1". That is the form of a
        // mount's Source, which ComputerPlaces uses to look up this map.
        const QString target = link.symLinkTarget();
        if (target.isEmpty()) continue;
        // Labels escape some characters as \xNN.
        QString label = link.fileName();
        // Only the escaped blank is undone; any other \xNN sequence stays in the caption as
        // written.
        label.replace("\\x20", " ");
        labels[target.toStdString()] = label;
    }
    return labels;
}

}  // namespace

std::vector<TOVMount> ParseMountInfo(const std::string& text) {
    std::vector<TOVMount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - fstype source options
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;) parts.push_back(part);
        size_t dash = 0;
        while (dash < parts.size() && parts[dash] != "-") ++dash;
        // A line without "-" leaves dash at parts.size(), so it is skipped, like a line that is
        // too short or lacks the two fields after the separator.
        if (parts.size() < 5 || dash + 2 >= parts.size()) continue;
        mounts.push_back({Unescape(parts[dash + 2]), Unescape(parts[4]), parts[dash + 1]});
    }
    return mounts;
}

std::vector<TOVMount> UserVolumes(const std::vector<TOVMount>& mounts, const std::string& home) {
    std::vector<TOVMount> volumes;
    for (const TOVMount& m : mounts) {
        // rfind at position 0 tests for a "/dev/" prefix, which leaves out tmpfs, network and
        // other non-device sources.
        if (m.Source.rfind("/dev/", 0) != 0) continue;
        // Below is strict, so a volume mounted exactly on the home folder is not listed.
        if (Below(m.MountPoint, "/media") || Below(m.MountPoint, "/run/media") || Below(m.MountPoint, home))
            volumes.push_back(m);
    }
    return volumes;
}

std::vector<TOVMount> NetworkMounts(const std::vector<TOVMount>& mounts) {
    static const char* const kinds[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "fuse.gvfsd-fuse", "9p", "afs"};
    std::vector<TOVMount> network;
    for (const TOVMount& m : mounts)
        for (const char* kind : kinds)
            if (m.FileSystem == kind) {
                network.push_back(m);
                break;
            }
    return network;
}

std::vector<TOVMount> CurrentMounts() {
    std::ifstream mountInfo("/proc/self/mountinfo");
    std::stringstream text;
    // If the file cannot be opened, nothing is copied and the parser sees an empty text, which
    // gives no mounts.
    text << mountInfo.rdbuf();
    return ParseMountInfo(text.str());
}

std::string TrashFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Trash/files";
}

std::vector<TOVPlace> ComputerPlaces() {
    std::vector<TOVPlace> places;
    const std::string home = QDir::homePath().toStdString();
    places.push_back({"Home", home, "user-home"});
    const struct {
        QStandardPaths::StandardLocation location;
        const char* icon;
    } folders[] = {
        {QStandardPaths::DesktopLocation, "user-desktop"},     {QStandardPaths::DocumentsLocation, "folder-documents"},
        {QStandardPaths::DownloadLocation, "folder-download"}, {QStandardPaths::MusicLocation, "folder-music"},
        {QStandardPaths::PicturesLocation, "folder-pictures"}, {QStandardPaths::MoviesLocation, "folder-videos"},
    };
    for (const auto& f : folders) {
        const QString path = QStandardPaths::writableLocation(f.location);
        // Comparing cleaned paths ignores trailing slashes and "." parts, so folders that resolve
        // to Home are not listed twice.
        if (path.isEmpty() || QDir::cleanPath(path) == QDir::cleanPath(QString::fromStdString(home))) continue;
        if (!QFileInfo(path).isDir()) continue;
        places.push_back({QStandardPaths::displayName(f.location), path.toStdString(), f.icon});
    }
    places.push_back({"File System", "/", "drive-harddisk"});
    const auto labels = VolumeLabels();
    for (const TOVMount& m : UserVolumes(CurrentMounts(), home)) {
        const auto label = labels.find(m.Source);
        // Without a by-label entry, the caption is the last name of the mount point: "usb" for
        // "/media/usb".
        const QString caption = label != labels.end() ? label->second : QFileInfo(QString::fromStdString(m.MountPoint)).fileName();
        places.push_back({caption, m.MountPoint, "drive-removable-media"});
    }
    return places;
}
