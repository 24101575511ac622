#include "app/extraction_commands.h"

#include <QString>

#include "archive/archive_catalog.h"
#include "mview/mview_texts.h"
#include "shell/ovanta_mio.h"
#include "mview/ovanta_mview.h"
#include "platform/message_box.h"
#include "platform/shell_execute.h"
#include "shell/open_folder_dialog.h"

TOVExtractionCommands::TOVExtractionCommands(QWidget& owner, TOvantaMView& view, TOVOpenFolderDialog& folderDialog,
                                             THooks hooks)
    : owner_(owner), view_(view), folderDialog_(folderDialog), hooks_(std::move(hooks)) {}

void TOVExtractionCommands::ExtractSelectedAsking() {
    // Selected files go flat into the destination; a folder alone writes nothing: said before
    // the destination is asked for.
    bool anyFile = false;
    for (int k = 0; k < view_.MultiSelectedCount() && !anyFile; ++k) {
        const int index = view_.MultiSelectedIndex(k);
        anyFile = view_.EntryKind(index) != 2 && view_.EntryUserValue(index) >= 0;
    }
    if (!anyFile) {
        ov::ShowMessageBox(&owner_, "Select the files to extract first (Extract All writes the folders too).",
                           ov::TMessageKind::Information);
        return;
    }
    if (ArchiveChangedSinceShown() || !folderDialog_.Browse()) return;
    ExtractTo(folderDialog_.Folder, true);
}

void TOVExtractionCommands::ExtractAllAsking() {
    if (ArchiveChangedSinceShown() || !folderDialog_.Browse()) return;
    ExtractTo(folderDialog_.Folder, false);
}

// Its item numbers may name other items now, so nothing is extracted or opened from it before it
// is read again.
bool TOVExtractionCommands::ArchiveChangedSinceShown() {
    for (int i = 0; i < view_.EntryCount(); ++i) {
        const TOVEntryHandle item = view_.EntryArchiveItem(i);
        if (!item.Catalog) continue;
        if (!item.Catalog->ChangedOnDisk()) return false;
        ov::ShowMessageBox(&owner_, QString::fromStdString(item.Catalog->ChangedOnDiskMessage()));
        return true;
    }
    return false;
}

bool TOVExtractionCommands::ExtractTo(const std::string& destination, bool selectedOnly) {
    openWhenDone_ = false;
    // Selected: every file flat in the destination; all: with the archive's folders.
    const bool started = view_.MIO().ExtractArchiveEntries(selectedOnly, destination, !selectedOnly);
    if (started && hooks_.ShowRunning) hooks_.ShowRunning(true);
    return started;
}

void TOVExtractionCommands::OpenEntry(int index) {
    if (ArchiveChangedSinceShown()) return;
    // Nothing is copied out for a kind of file no application opens.
    const std::string error = ApplicationForError(view_.EntryFileName(index));
    if (!error.empty()) {
        ov::ShowMessageBox(&owner_, QString::fromStdString(error));
        return;
    }
    // Each opened entry gets its own private folder: a copy an application holds is never
    // overwritten. They are removed when the window goes.
    TOVError noFolder;
    const std::string folder = NewOpenCopyFolder(&noFolder);
    if (folder.empty()) {
        ov::ShowMessageBox(&owner_, QString::fromStdString(noFolder.Message));
        return;
    }
    // The entry's own item (another item may have the same path); a folder known only from deeper
    // paths has none, and nothing is extracted.
    const TOVEntryHandle item = view_.EntryArchiveItem(index);
    openCopies_.Add(folder, item.IsItem() && item.Catalog->ItemIsEncrypted(item.Item));
    openWhenDone_ = view_.MIO().ExtractArchiveEntry(item, folder, false);
    if (openWhenDone_ && hooks_.ShowRunning) hooks_.ShowRunning(true);
}

void TOVExtractionCommands::Ended(bool cancelledByUser) {
    if (hooks_.ShowRunning) hooks_.ShowRunning(false);
    TOvantaMIO& mio = view_.MIO();
    const bool open = std::exchange(openWhenDone_, false);
    if (!mio.Succeeded()) {
        // Silent for what the user chose: Cancel, no password, an empty selection.
        const std::string& error = mio.LastError();
        const TOVErrorKind kind = mio.LastErrorKind();
        if (!cancelledByUser && !error.empty() && kind != TOVErrorKind::Cancelled && !TOVError(kind, {}).NeedsPassword())
            ov::ShowMessageBox(&owner_, QString::fromStdString("The extraction failed: " + error));
        return;
    }
    if (!mio.Notice().empty())
        ov::ShowMessageBox(&owner_, QString::fromStdString(mio.Notice()), ov::TMessageKind::Information);
    if (open) OpenWithDesktop(mio.WrittenPath());
}

std::string TOVExtractionCommands::ApplicationForError(const std::string& name) const {
    if (hooks_.ApplicationFor && *hooks_.ApplicationFor)
        return (*hooks_.ApplicationFor)(name) ? std::string() : NoApplicationText(name);
    if (hooks_.OpenEntry && *hooks_.OpenEntry) return {};  // it opens whatever it is given
    return NoApplicationError(name);
}

void TOVExtractionCommands::OpenWithDesktop(const std::string& path) {
    if (hooks_.OpenEntry && *hooks_.OpenEntry) {
        (*hooks_.OpenEntry)(path);
        return;
    }
    try {
        ShellOpenFile(&owner_, path, sevDefault);
    } catch (const std::exception& error) {
        ov::ShowMessageBox(&owner_, QString::fromStdString(error.what()));
    }
}
