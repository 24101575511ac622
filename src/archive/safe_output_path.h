#pragma once
// Creating an extracted item's file below a destination folder so that nothing is written
// outside it: absolute paths, "." and ".." parts and "\" separators of hostile archives are
// removed, and no symbolic link is followed below the destination. Any thread.
#include <memory>
#include <string>
#include <vector>

constexpr int kSkipItem = -2;

// The item path's parts that are safe to create (split at "/" and "\", without "", "." and "..").
std::vector<std::string> SafePathParts(const std::string& itemPath);
// Opens (creates or truncates) the item's file for writing. keepPaths creates the item's folders;
// otherwise only its last name part is used. Returns the descriptor, kSkipItem when nothing of the
// name is left, or -1 with error set.
int CreateFileBelow(const std::string& destination, const std::string& itemPath, bool keepPaths, std::string& error);
// Makes the folder itemPath below destination (and those above it), adding each one it made to
// createdFolders. False with error set when it cannot.
[[nodiscard]] bool CreateFolderBelow(const std::string& destination, const std::string& itemPath,
                       std::vector<std::string>& createdFolders, std::string& error);
// Sets the modification time of the folder itemPath below destination, following no link.
void SetFolderTimeBelow(const std::string& destination, const std::string& itemPath, uint64_t fileTime);
// Gives the folder itemPath below destination an archive's permission bits as a new folder gets
// them: masked by the process's umask, without set-user-ID, set-group-ID or sticky bits.
void SetFolderPermissionsBelow(const std::string& destination, const std::string& itemPath, uint32_t permissions);
// The permission bits an extracted item gets from the archive's (07777): only the rwx bits, which
// creating it masks with the umask.
inline uint32_t ExtractedPermissions(uint32_t stored) { return stored & 0777; }
// "name (n).ext" for "name.ext" (n from 2 on).
std::string NumberedName(const std::string& name, int n);

// An extracted item's file written under a temporary name beside its target (".name.part-XXXXXX")
// and put in place only when the item completed: a failing item (wrong password, damaged data,
// cancel) never destroys an existing file of the same name and leaves nothing half written.
class TOVPendingFile {
public:
    // nullptr with skip set when nothing of the name is left, or with error set on failure. The
    // folders it had to make (the destination's too) are added to createdFolders when given.
    static std::unique_ptr<TOVPendingFile> Create(const std::string& destination, const std::string& itemPath,
                                                  bool keepPaths, bool& skip, std::string& error,
                                                  std::vector<std::string>* createdFolders = nullptr,
                                                  uint32_t permissions = 0644);
    ~TOVPendingFile();  // discards the temporary file when it was not committed
    TOVPendingFile(const TOVPendingFile&) = delete;
    TOVPendingFile& operator=(const TOVPendingFile&) = delete;

    // The descriptor to write to; the caller owns it from now on.
    int TakeDescriptor();
    const std::string& TargetPath() const { return shownPath_; }
    // Renames the temporary file over the target (a link there is replaced, never followed).
    [[nodiscard]] bool Commit(std::string& error);
    // Puts the file in place without replacing anything: a taken name gives way to the first
    // free one ("name (2).ext", "name (3).ext", ...). writtenName is the name used.
    [[nodiscard]] bool CommitBeside(std::string& writtenName, std::string& error);
    // Sets the committed file's modification time (a UTC file time; 0 leaves it).
    void SetModificationTime(uint64_t fileTime);
    void Discard();

private:
    TOVPendingFile() = default;
    int dirFd_ = -1;
    int fd_ = -1;
    std::string name_, tempName_, shownPath_;
    bool done_ = false;
};
