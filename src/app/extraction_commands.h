#pragma once
// The window's extraction commands: Extract Selected (files flat) and Extract All (with folders)
// into a folder the user picks, and an entry opened with its application from a private copy.
// It owns those copies (removed when it goes) and knows what the running extraction is for; the
// window shows the progress and says "Busy". GUI thread.
#include <functional>
#include <string>

#include "platform/open_copies.h"

class QWidget;
class TOvantaMView;
class TOVOpenFolderDialog;

class TOVExtractionCommands {
public:
    struct THooks {
        // The window's bar and the commands that cannot run beside an extraction.
        std::function<void(bool running)> ShowRunning;
        // Instead of the desktop: the file to open, and whether an application opens a kind of
        // file (tests). Read when used; empty: the desktop.
        std::function<void(const std::string& path)>* OpenEntry = nullptr;
        std::function<bool(const std::string& name)>* ApplicationFor = nullptr;
    };
    TOVExtractionCommands(QWidget& owner, TOvantaMView& view, TOVOpenFolderDialog& folderDialog, THooks hooks);

    // The buttons, once the window found the archive and nothing busy: the selection is checked,
    // the archive's state checked, the destination asked for.
    void ExtractSelectedAsking();
    void ExtractAllAsking();
    // Into destination without asking.
    bool ExtractTo(const std::string& destination, bool selectedOnly);
    // An archive entry copied to its own private folder and opened when the copy is complete.
    void OpenEntry(int index);
    // The archive shown was rewritten since it was read: said, and true.
    bool ArchiveChangedSinceShown();
    // The extraction ended: its failure told unless the user caused it (cancelledByUser, a
    // declined password), its notice told, a double-clicked entry opened.
    void Ended(bool cancelledByUser);

    // A file to the desktop's application for it (or to the hook); a failure says why.
    void OpenWithDesktop(const std::string& path);
    // Empty when an application opens the kind of file the name says; else why not.
    std::string ApplicationForError(const std::string& name) const;

private:
    QWidget& owner_;
    TOvantaMView& view_;
    TOVOpenFolderDialog& folderDialog_;
    THooks hooks_;
    TOVOpenCopies openCopies_;
    bool openWhenDone_ = false;  // the running extraction is an entry to open
};
