/*
 * Carries out file-manager style copy, move, delete and rename for the GUI. ShellFileOperation
 * checks its input and hands copies and moves to TransferAll, deletes to DeleteAll and renames to
 * RenameOne. It then stores the outcome in the shared LastError and shows it when asked.
 * TransferAll and RenameOne settle name collisions through Resolve, and TransferAll reports bytes
 * to a TProgress that can cancel the work. The Shell* wrappers only fix the operation and the
 * order of the flags.
 */
#include "platform/shell_file_operations.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/file_operations.h"
#include "platform/message_box.h"

namespace fs = std::filesystem;

namespace {

// Shared by every call. ShellFileOperation overwrites it each time, success included, so it holds
// only the latest call's first failure.
TOVError& LastError() {
    static TOVError error;
    return error;
}

// Paths go through WithoutTrailingSlashes first because std::filesystem gives an empty filename
// for a path that ends in a separator.
std::string NameOf(const std::string& path) { return fs::path(WithoutTrailingSlashes(path)).filename().string(); }
std::string FolderOf(const std::string& path) { return fs::path(WithoutTrailingSlashes(path)).parent_path().string(); }

QString Quoted(const std::string& text) { return "\"" + QString::fromStdString(text) + "\""; }

// A progress window that appears only when the work takes a while; Cancel stops it.
class TProgress {
public:
    TProgress(QWidget* owner, bool show, const QString& label, uint64_t total) : total_(total) {
        // With no dialog, Report always answers true, so hidden or empty work cannot be cancelled.
        if (!show || total == 0) return;
        // The bar runs 0..1000 rather than in bytes because QProgressDialog takes int values. It
        // appears only after 500 ms, and turning autoReset off keeps it from resetting at the
        // maximum.
        dialog_ = std::make_unique<QProgressDialog>(label, "Cancel", 0, 1000, owner);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(500);
        dialog_->setAutoReset(false);
        dialog_->setValue(0);
    }
    ~TProgress() {
        if (dialog_) dialog_->close();
    }
    // Bytes of the whole operation; false when the user cancelled.
    bool Report(uint64_t done) {
        if (!dialog_) return true;
        const auto now = std::chrono::steady_clock::now();
        // Updates come at most every 50 ms, yet a cancel is still seen on every call.
        if (now - last_ < std::chrono::milliseconds(50)) return !dialog_->wasCanceled();
        last_ = now;
        // Example: total 2000 bytes and done 500 give 500*1000/2000 = 250 of 1000; min keeps the
        // value at most 1000.
        dialog_->setValue(int(std::min<uint64_t>(1000, total_ ? done * 1000 / total_ : 0)));
        return !dialog_->wasCanceled();
    }

private:
    std::unique_ptr<QProgressDialog> dialog_;
    uint64_t total_;
    std::chrono::steady_clock::time_point last_{};
};

// What to do when the target name is taken: a free name, the user's answer, or replace.
enum class TCollision { Free, Renamed, Replace, Skip };

// May rewrite target to a free name; a Free result leaves it as it is. Without confirm, an
// existing target is replaced without asking.
TCollision Resolve(QWidget* owner, std::string& target, bool confirm, bool renameOnCollision, bool sameAsSource) {
    if (!PathExists(target)) return TCollision::Free;
    // A copy onto itself can only ever get another name.
    if (renameOnCollision || sameAsSource) {
        target = FreeTargetPath(FolderOf(target), NameOf(target));
        return TCollision::Renamed;
    }
    if (confirm && !ov::AskYesNo(owner, Quoted(NameOf(target)) + " already exists. Replace it?")) return TCollision::Skip;
    return TCollision::Replace;
}

bool TransferAll(QWidget* owner, bool move, const std::vector<std::string>& sources, const std::string& destination,
                 bool showProgress, bool confirm, bool renameOnCollision, TOVError& error) {
    uint64_t total = 0;
    // Bytes are counted up front only when progress is shown; otherwise total stays 0 and
    // TProgress shows nothing.
    if (showProgress)
        for (const std::string& source : sources) total += BytesBelow(source);
    TProgress progress(owner, showProgress, move ? "Moving files..." : "Copying files...", total);
    uint64_t before = 0, doneHere = 0;
    // done counts bytes within the current item only. before holds the bytes of finished items,
    // and doneHere keeps the last count so it can be added to before once the item ends.
    const TCopyProgress report = [&](uint64_t done) {
        doneHere = done;
        return progress.Report(before + done);
    };
    bool all = true;
    for (const std::string& raw : sources) {
        const std::string source = WithoutTrailingSlashes(raw);
        if (source.empty() || !PathExists(source)) {
            // Only the first failure is kept in error; later ones still make the result false.
            if (all) error = {TOVErrorKind::InputOutput, "Cannot find " + Quoted(source).toStdString()};
            all = false;
            continue;
        }
        const bool sameFolder = WithoutTrailingSlashes(FolderOf(source)) == WithoutTrailingSlashes(destination);
        // Moving an item into the folder it is already in does nothing and counts as success. A
        // copy there goes on and gets a new name through Resolve.
        if (move && sameFolder) continue;  // already there
        std::string target = WithoutTrailingSlashes(destination) + "/" + NameOf(source);
        const TCollision collision = Resolve(owner, target, confirm, renameOnCollision, sameFolder);
        if (collision == TCollision::Skip) continue;
        doneHere = 0;
        const bool replace = collision == TCollision::Replace;
        const TOVError why = move ? MovePath(source, target, replace, report) : CopyPath(source, target, replace, report);
        before += doneHere;
        if (why.Failed()) {
            if (all) error = why;
            all = false;
            // A cancel ends the whole batch; any other failure moves on to the next source.
            if (why.Kind == TOVErrorKind::Cancelled) break;
        }
    }
    return all;
}

bool DeleteAll(QWidget* owner, const std::vector<std::string>& paths, bool toTrash, bool confirm, TOVError& error) {
    if (confirm) {
        // One question covers all the paths: a single item is named, and more are only counted.
        const QString what = paths.size() == 1 ? Quoted(paths.front()) : QString("these %1 items").arg(paths.size());
        const QString question = toTrash ? QString("Move %1 to the trash?").arg(what)
                                         : QString("Delete %1 and everything in it for good?").arg(what);
        // Declining returns false with error left unfailed, so no message follows.
        if (!ov::AskYesNo(owner, question)) return false;
    }
    bool all = true;
    for (const std::string& raw : paths) {
        const std::string path = WithoutTrailingSlashes(raw);
        TOVError why;
        // The root folder is refused as if it were a missing path.
        if (path.empty() || path == "/" || !PathExists(path)) {
            why = {TOVErrorKind::InputOutput, "Cannot find " + Quoted(path).toStdString()};
        } else if (toTrash) {
            why = MoveToTrash(path);
        } else {
            std::error_code failed;
            // The error_code overload reports a failure in failed instead of throwing.
            fs::remove_all(path, failed);
            if (failed)
                why = {ErrorKindOfErrno(failed.value()), "Cannot delete " + Quoted(path).toStdString() + ": " + failed.message()};
        }
        if (why.Failed()) {
            if (all) error = why;
            all = false;
        }
    }
    return all;
}

bool RenameOne(QWidget* owner, const std::string& source, std::string target, bool confirm, bool renameOnCollision,
               TOVError& error) {
    // The target must stay in the source's folder under a plain name.
    if (!IsPlainFileName(NameOf(target)) || WithoutTrailingSlashes(FolderOf(target)) != WithoutTrailingSlashes(FolderOf(source))) {
        error = {TOVErrorKind::InputOutput, "Not a valid name: " + Quoted(NameOf(target)).toStdString()};
        return false;
    }
    // Renaming to the same path succeeds without touching the disk.
    if (WithoutTrailingSlashes(source) == WithoutTrailingSlashes(target)) return true;
    const TCollision collision = Resolve(owner, target, confirm, renameOnCollision, false);
    if (collision == TCollision::Skip) return false;
    // Never replaces a folder, and never anything the user was not asked about.
    if (collision == TCollision::Replace && (DirectoryExists(target) || DirectoryExists(source))) {
        error = {TOVErrorKind::InputOutput, "Cannot rename to " + Quoted(NameOf(target)).toStdString() + ": the name is taken"};
        return false;
    }
    error = MovePath(source, target, collision == TCollision::Replace, {});
    return !error.Failed();
}

}  // namespace

const std::string& LastFileOperationError() { return LastError().Message; }
const TOVError& LastFileOperationFailure() { return LastError(); }

TOVError MoveToTrash(const std::string& path) {
    // Without the data folder Qt writes the trash's "files" and "info" into the current folder.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return {TOVErrorKind::InputOutput, "No folder for the trash"};
    QString inTrash;
    if (QFile::moveToTrash(QString::fromStdString(path), &inTrash)) return {};
    return {TOVErrorKind::InputOutput, "Cannot move " + Quoted(path).toStdString() + " to the trash"};
}

bool ShellFileOperation(QWidget* owner, TOVFileOperation operation, const std::vector<std::string>& sources,
                        const std::string& destination, bool showErrors, bool showProgress, bool confirm,
                        bool allowUndo, bool renameOnCollision) {
    TOVError error;
    bool ok = false;
    // Checks run in order: no sources, then a missing destination for anything but delete. Each
    // one sets error and skips the work.
    if (sources.empty()) {
        error = {TOVErrorKind::InputOutput, "Nothing to do"};
    } else if (operation != ovfoDelete && destination.empty()) {
        error = {TOVErrorKind::InputOutput, "No destination"};
    } else {
        switch (operation) {
        case ovfoCopy:
        case ovfoMove:
            if (!DirectoryExists(destination)) {
                error = {TOVErrorKind::InputOutput, "Not a folder: " + Quoted(destination).toStdString()};
                break;
            }
            ok = TransferAll(owner, operation == ovfoMove, sources, destination, showProgress, confirm,
                             renameOnCollision, error);
            break;
        // allowUndo picks the trash for deletes; copy and move ignore it.
        case ovfoDelete: ok = DeleteAll(owner, sources, allowUndo, confirm, error); break;
        case ovfoRename:
            if (sources.size() != 1) error = {TOVErrorKind::InputOutput, "Only one item can be renamed at a time"};
            else ok = RenameOne(owner, sources.front(), destination, confirm, renameOnCollision, error);
            break;
        }
    }
    // Stored on every call, so a success clears the previous failure.
    LastError() = error;
    // A cancel is the user's own: nothing to tell.
    if (!ok && showErrors && error.Failed() && error.Kind != TOVErrorKind::Cancelled)
        ov::ShowMessageBox(owner, QString::fromStdString(error.Message));
    return ok;
}

bool ShellCopyFile(QWidget* owner, const std::string& source, const std::string& destinationFolder,
                   bool renameOnCollision, bool confirm, bool showProgress, bool showErrors) {
    // ShellCopyFile takes renameOnCollision first and showErrors last, unlike ShellCopyFiles.
    // Passing allowUndo as true has no effect on a copy.
    return ShellFileOperation(owner, ovfoCopy, {source}, destinationFolder, showErrors, showProgress, confirm, true,
                              renameOnCollision);
}

bool ShellCopyFiles(QWidget* owner, const std::vector<std::string>& files, const std::string& destinationFolder,
                    bool showErrors, bool showProgress, bool confirm, bool renameOnCollision) {
    return ShellFileOperation(owner, ovfoCopy, files, destinationFolder, showErrors, showProgress, confirm, true,
                              renameOnCollision);
}

bool ShellMoveFiles(QWidget* owner, const std::vector<std::string>& files, const std::string& destinationFolder,
                    bool showErrors, bool showProgress, bool confirm, bool renameOnCollision) {
    return ShellFileOperation(owner, ovfoMove, files, destinationFolder, showErrors, showProgress, confirm, true,
                              renameOnCollision);
}

bool ShellDeleteFile(QWidget* owner, const std::string& path, bool toTrash, bool showErrors, bool showProgress,
                     bool confirm) {
    // toTrash goes in as allowUndo, and the destination is empty because delete ignores it.
    return ShellFileOperation(owner, ovfoDelete, {path}, {}, showErrors, showProgress, confirm, toTrash, false);
}

bool ShellDeleteFiles(QWidget* owner, const std::vector<std::string>& paths, bool toTrash, bool showErrors,
                      bool showProgress, bool confirm) {
    return ShellFileOperation(owner, ovfoDelete, paths, {}, showErrors, showProgress, confirm, toTrash, false);
}

bool ShellRenameFile(QWidget* owner, const std::string& file, const std::string& newName, bool checkExisting,
                     bool showErrors, bool confirm, bool renameOnCollision) {
    // Empty input returns false without touching LastError.
    if (file.empty() || newName.empty()) return false;
    if (!IsPlainFileName(newName)) {
        LastError() = {TOVErrorKind::InputOutput, "Not a valid name: \"" + newName + "\""};
        if (showErrors) ov::ShowMessageBox(owner, QString::fromStdString(LastError().Message));
        return false;
    }
    const std::string target = FolderOf(file) + "/" + newName;
    // Renaming a file onto its own path is let through, and RenameOne then treats it as done.
    if (checkExisting && PathExists(target) && WithoutTrailingSlashes(target) != WithoutTrailingSlashes(file)) {
        LastError() = {TOVErrorKind::InputOutput, "A file already exists of the name, \"" + newName + "\""};
        if (showErrors) ov::ShowMessageBox(owner, QString::fromStdString(LastError().Message), ov::TMessageKind::Information);
        return false;
    }
    // The target is the full new path, because rename gives the one source the destination's path.
    // No progress window is shown for a single rename.
    return ShellFileOperation(owner, ovfoRename, {file}, target, showErrors, false, confirm, true, renameOnCollision);
}
