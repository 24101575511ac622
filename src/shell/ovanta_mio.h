#pragma once
// TOvantaMIO: the thumbnail view's I/O object. Extracts the view's selected entries, the whole
// archive, or one entry into a folder, through the archive's catalogue in one pass in archive
// order (a solid archive is decoded once). The extraction runs on a worker thread, so the window
// keeps repainting; progress and the end arrive on the GUI thread (queued calls), the end exactly
// once whatever happens; AbortRequested stops the plug-in at its next progress report. Names
// already taken in the destination are found on the worker first, asked about on the GUI thread
// (replace, keep both, skip), and the extraction then runs with the answers; a missing password
// is asked for on the GUI thread likewise and the extraction runs again. GUI thread.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_entry_handle.h"
#include "archive/folder_extraction.h"
#include "platform/error_kind.h"

class TOVCustomMView;

class TOvantaMIO : public QObject {
    Q_OBJECT
public:
    explicit TOvantaMIO(TOVCustomMView* view = nullptr);
    // Stops a running extraction and waits for its worker.
    ~TOvantaMIO() override;

    // The abort request: set from anywhere to stop; after an extraction, true when it failed.
    bool AbortRequested() const { return aborting_.load(); }
    void SetAbortRequested(bool value) { aborting_.store(value); }
    bool Aborting() const { return AbortRequested(); }
    void SetAborting(bool value) { SetAbortRequested(value); }

    TOVCustomMView* AttachedMView = nullptr;
    std::function<void(TOvantaMIO& sender, int percent)> OnProgress;
    std::function<void(TOvantaMIO& sender)> OnFinishWork;
    // Tests: runs on the worker at each progress report of the extraction, just before it is
    // answered (a cancel set there stops the extraction at that point). Set it before starting.
    std::function<void()> OnWorkerProgress;

    // Each starts an extraction and answers false when none could start (one is running, the
    // archive cannot be opened, nothing to extract); OnFinishWork comes in every case but the
    // first. Succeeded() and LastError() tell the result after OnFinishWork.
    // Archives are reached through their catalogues only, never by name: item numbers always
    // name the items listed, and an archive rewritten on disk since it was listed fails
    // (TOVErrorKind::ChangedOnDisk) instead of giving other items.
    // The selected entries (or all items) of the archive the view shows, through the catalogue
    // the view was filled from.
    bool ExtractArchiveEntries(bool selectedOnly, const std::string& destination, bool keepPaths,
                               const std::string& password = {});
    // One item, as the view's entry knows it (an entry with no item: nothing to extract).
    bool ExtractArchiveEntry(const TOVEntryHandle& entry, const std::string& destination, bool keepPaths);
    // indices empty with all set: every item.
    bool ExtractFromCatalog(std::shared_ptr<TOVArchiveCatalog> catalog, std::vector<int32_t> indices, bool all,
                            const std::string& destination, bool keepPaths, const std::string& password = {});

    bool Busy() const { return busy_; }
    bool Succeeded() const { return succeeded_; }
    const std::string& LastError() const { return lastError_.Message; }
    // Its kind: Cancelled when the user chose so (Cancel, no password, declined names).
    TOVErrorKind LastErrorKind() const { return lastError_.Kind; }
    // Where the one entry of ExtractArchiveEntry was written.
    const std::string& WrittenPath() const { return writtenPath_; }
    // What the user should know of a finished extraction: files written under new names because
    // their names were taken. Empty when there is nothing to tell.
    const std::string& Notice() const { return notice_; }
    // Runs the event loop until the running extraction has ended (tests, the open command).
    void WaitForEnd();

private:
    // What the running extraction was asked to do, to run it again with answers or a password.
    struct TJob {
        std::string archive, destination, password;
        std::shared_ptr<TOVArchiveCatalog> catalog;  // the archive's listing
        std::vector<uint32_t> items;
        bool all = false;
        bool planned = false;  // names taken in the destination were asked about
        TOVFolderExtractionOptions options;
    };
    // How a worker's run ended.
    struct TOutcome {
        bool ok = false;
        TOVError error;
        uint64_t generation = 0;
        std::vector<std::string> taken;  // names to ask about first (nothing was extracted)
        TOVFolderExtractionReport report;
    };
    bool Begin(std::string archive, std::shared_ptr<TOVArchiveCatalog> catalog, std::vector<int32_t> indices, bool all,
               const std::string& destination, bool keepPaths, const std::string& password);
    void Start();
    void Run(TJob job);
    void AskAboutTakenNames(const std::vector<std::string>& taken);
    void Finished(TOutcome outcome);
    void Conclude(const TOutcome& outcome);
    void EndOfWork();
    void JoinWorker();

    std::atomic<bool> aborting_{false};
    bool busy_ = false;
    bool succeeded_ = false;
    TOVError lastError_;
    std::string writtenPath_;
    std::string notice_;
    std::thread worker_;
    TJob job_;
};
