#pragma once
// Copy, move, delete and rename of files and folders the way a file manager does them: questions
// before replacing or deleting, a progress window for long work, the trash for deletes that can be
// undone, "name (2).ext" for collisions when asked. Each answers true when everything it was given
// succeeded (items the user chose to skip do not count as failures); the first failure's reason
// stays in LastFileOperationError(). GUI thread.
#include <string>
#include <vector>

#include "platform/error_kind.h"

class QWidget;

enum TOVFileOperation { ovfoMove = 1, ovfoCopy = 2, ovfoDelete = 3, ovfoRename = 4 };

// Copy and move put every source into the destination folder under its own name; rename gives the
// one source the destination's path; delete ignores the destination. allowUndo: deletes go to the
// trash.
bool ShellFileOperation(QWidget* owner, TOVFileOperation operation, const std::vector<std::string>& sources,
                        const std::string& destination, bool showErrors, bool showProgress, bool confirm,
                        bool allowUndo, bool renameOnCollision);

bool ShellCopyFile(QWidget* owner, const std::string& source, const std::string& destinationFolder,
                   bool renameOnCollision, bool confirm, bool showProgress, bool showErrors);
bool ShellCopyFiles(QWidget* owner, const std::vector<std::string>& files, const std::string& destinationFolder,
                    bool showErrors, bool showProgress, bool confirm, bool renameOnCollision);
bool ShellMoveFiles(QWidget* owner, const std::vector<std::string>& files, const std::string& destinationFolder,
                    bool showErrors, bool showProgress, bool confirm, bool renameOnCollision);
bool ShellDeleteFile(QWidget* owner, const std::string& path, bool toTrash, bool showErrors, bool showProgress,
                     bool confirm);
bool ShellDeleteFiles(QWidget* owner, const std::vector<std::string>& paths, bool toTrash, bool showErrors,
                      bool showProgress, bool confirm);
// Renames within the file's folder. newName must be a plain name (no "/", not "." or "..", no NUL).
// checkExisting: an existing target is refused with a message (when showErrors) instead of asked about.
bool ShellRenameFile(QWidget* owner, const std::string& file, const std::string& newName, bool checkExisting,
                     bool showErrors, bool confirm, bool renameOnCollision);

const std::string& LastFileOperationError();
const TOVError& LastFileOperationFailure();
// Moves a file or folder to the user's trash; the reason when it cannot.
[[nodiscard]] TOVError MoveToTrash(const std::string& path);
