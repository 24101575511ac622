#pragma once
// TOvantaMIO: the thumbnail view's I/O object. Extracts the view's selected entries, the whole
// archive, or one entry into a folder, through the archive's catalogue in one pass in archive
// order (a solid archive is decoded once). The extraction runs on a worker thread, so the window
// keeps repainting; progress and the end arrive on the GUI thread (queued calls), the end exactly
// once whatever happens; AbortRequested stops the plug-in at its next progress report. A missing
// password is asked for on the GUI thread and the extraction runs again. GUI thread.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

    // Each starts an extraction and answers false when none could start (one is running, the
    // archive cannot be opened, nothing to extract); OnFinishWork comes in every case but the
    // first. Succeeded() and LastError() tell the result after OnFinishWork.
    bool ExtractArchiveEntries(const std::string& archive, bool selectedOnly, const std::string& destination,
                               bool keepPaths, const std::string& password = {});
    bool ExtractArchiveEntry(const std::string& entryPath, int index, const std::string& destination, bool keepPaths,
                             const std::string& password = {});
    // indices empty with all set: every item.
    bool ExtractFromArchive(const std::string& archive, std::vector<int32_t> indices, bool all,
                            const std::string& destination, bool keepPaths, const std::string& password = {});

    bool Busy() const { return busy_; }
    bool Succeeded() const { return succeeded_; }
    const std::string& LastError() const { return lastError_; }
    // Where the one entry of ExtractArchiveEntry was written.
    const std::string& WrittenPath() const { return writtenPath_; }
    // Runs the event loop until the running extraction has ended (tests, the open command).
    void WaitForEnd();

private:
    void Run(std::string archive, std::vector<uint32_t> items, bool all, std::string destination, bool keepPaths,
             std::string password);
    void Finished(bool ok, std::string error, bool passwordRequired, uint64_t generation);
    void EndOfWork();
    void JoinWorker();

    std::atomic<bool> aborting_{false};
    bool busy_ = false;
    bool succeeded_ = false;
    std::string lastError_;
    std::string writtenPath_;
    std::thread worker_;
    // What the running extraction was asked to do, to run it again with a password.
    struct TJob {
        std::string archive, destination, password;
        std::vector<uint32_t> items;
        bool all = false, keepPaths = false;
    } job_;
};
