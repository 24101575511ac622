#pragma once
// The loading front end: decides the kind of a file or stream, runs its reader into a target
// bitmap and leaves the facts in Params. Failure is reported through Aborting, not exceptions.
// Used by one thread at a time; loader threads registered with it may run its loads too.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_kind.h"
#include "core/file_format_registry.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"
#include "core/picture_source.h"
#include "core/stream.h"

enum TOVIOWorkType : uint8_t {
    ovftBeforeLoad,
    ovftAfterLoad,
    ovftBeforeSave,
    ovftAfterSave,
    ovftBeforeAcquire,
    ovftAfterAcquire,
    ovftBeforeOther,
    ovftAfterOther,
    ovftAborted,
};

// How an image view attaches itself (the view lives on the GUI thread). A notification from a
// loader thread (queued == true) is posted to the view's thread as a queued call, never acted on
// in the loader's stack.
class IOVArchiveEntrySource;

class IOVIOViewLink {
public:
    virtual ~IOVIOViewLink() = default;
    virtual TOVBitmap* IOBitmap() = 0;
    virtual TColor IOBackground() { return 0; }
    virtual bool IOIsMultiImage() { return false; }
    virtual bool IOAsyncLoading() { return false; }
    // Waits for (or cancels) the view's own background loading before a foreground load.
    virtual void IOWaitForOwnLoading() {}
    // In asynchronous mode: runs the load in a loader thread that registers itself with the
    // component; false when the view has none (the load then runs in the caller's thread).
    // repeatable: the job may run again (it reads a file or an archive item, not a caller's stream).
    virtual bool IORunInLoaderThread(std::function<void()> job, bool repeatable) {
        (void)job, (void)repeatable;
        return false;
    }
    virtual void IOWork(TOVIOWorkType kind, bool queued) = 0;
    virtual void IOProgress(int percent) = 0;  // from a loader thread only: always posted
    virtual void IOFinishWork() = 0;           // likewise; the posted call runs FireFinishWork
    virtual void IOUpdate(bool queued) = 0;
    // Seek is about to load another image of the file: the view may change the index.
    virtual void IOImageSeek(int destination, const std::string& fileName, int& newIndex) {
        (void)destination, (void)fileName, (void)newIndex;
    }
};

enum TOVIOSeekDestination { ovioSeekFirst, ovioSeekPrior, ovioSeekNext, ovioSeekLast };

class TOvantaIO {
public:
    TOvantaIO();
    ~TOvantaIO();
    TOvantaIO(const TOvantaIO&) = delete;
    TOvantaIO& operator=(const TOvantaIO&) = delete;

    // The target: an owned bitmap unless an outside bitmap or a view is attached.
    TOVBitmap* Bitmap() const { return target_; }
    // Attaches an outside bitmap (not owned; null goes back to an owned one).
    void SetBitmap(TOVBitmap* bitmap);
    // Attaches a view (null detaches); raises "OVBitmap invalid!" when it has no bitmap.
    void SetAttachedView(IOVIOViewLink* view);
    IOVIOViewLink* AttachedView() const { return view_; }

    TIOParams& Params() { return params_; }

    bool Aborting() const { return aborting_.load(); }
    void SetAborting(bool value) { aborting_.store(value); }
    // An owner's flag that a load reads when it starts: set, the load begins aborted (an abort
    // asked for just before the load began is not lost). Null: loads begin afresh.
    void SetAbortRequest(const std::atomic<bool>* request) { abortRequest_ = request; }
    // A load that raised, as its loader thread caught it: it ends aborted, with this reason.
    void NoteFailure(const TOVError& error) {
        lastError_ = error;
        aborting_.store(true);
    }
    // Why the last load failed, when a reader said so, and the kind of failure.
    const std::string& LastError() const { return lastError_.Message; }
    TOVErrorKind LastErrorKind() const { return lastError_.Kind; }
    const TOVError& LastFailure() const { return lastError_; }
    // The archive entry the last load could not read for want of a password (empty otherwise):
    // the GUI thread may ask for it and load it again from this source.
    const TOVPictureSource& PasswordRequiredFor() const { return passwordRequiredFor_; }
    // Why it wanted one: none was known, or the one given was wrong.
    TOVErrorKind PasswordWanted() const { return passwordWanted_; }
    // The archive's password generation that failed: a password set since then is tried first.
    uint64_t PasswordFailedGeneration() const { return passwordGeneration_; }

    bool AsyncMode = false;
    // The page (image) of an archive's item that its loads show: a multi-page TIFF's page N (a
    // source's Picture sets it). Loads of files take theirs from the source, or from "name::N".
    int32_t PageInItem = 0;
    bool StreamHeaders = false;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool WicFastLoading = false;
    TColor Background() const;

    std::function<void(TOvantaIO& sender, int percent)> OnProgress;
    std::function<void(TOvantaIO& sender)> OnFinishWork;
    // A picture was decoded from this stream (positioned at its start again), on the thread that
    // loaded it, before the view is told: for what else is read from the same bytes (metadata).
    // It must not throw nor touch a widget. fileName is empty for an archive item.
    std::function<void(TOVStream& stream, const std::string& fileName, const TIOParams& params)> OnPictureDecoded;

    // All return !Aborting().
    // The picture of a source: an archive item through the catalogue it holds, or a file
    // (fileType 0: known by its name, then its content).
    [[nodiscard]] bool LoadFrom(const TOVPictureSource& source, TFileType fileType = 0);
    // What the last load was asked to read (an item or a file; empty before any).
    const TOVPictureSource& LastSource() const { return lastSource_; }
    // The string forms: "name::N" names picture N of the file (or item N of an archive).
    [[nodiscard]] bool LoadFromFile(const std::string& fileName);
    [[nodiscard]] bool LoadFromFileAs(const std::string& fileName, TFileType fileType);
    [[nodiscard]] bool LoadFromFileByExt(const std::string& fileName, bool fallBackToContent);
    [[nodiscard]] bool LoadFromStream(TOVStream& stream, TFileType fileType = 0);

    // The load operation of one kind, by file and by stream.
    [[nodiscard]] bool LoadFromFileFormat(const std::string& fileName, TFileType fileType);
    [[nodiscard]] bool LoadFromStreamFormat(TOVStream& stream, TFileType fileType);
    [[nodiscard]] bool LoadFromFileJpeg(const std::string& fileName);
    [[nodiscard]] bool LoadFromStreamJpeg(TOVStream& stream);
    [[nodiscard]] bool LoadFromFileBMP(const std::string& fileName);
    [[nodiscard]] bool LoadFromStreamBMP(TOVStream& stream);
    [[nodiscard]] bool LoadFromFileGIF(const std::string& fileName);
    [[nodiscard]] bool LoadFromStreamGIF(TOVStream& stream);
    [[nodiscard]] bool LoadFromFilePNG(const std::string& fileName);
    [[nodiscard]] bool LoadFromStreamPNG(TOVStream& stream);
    // An image inside an archive: by archive path, or from a stream holding the archive.
    [[nodiscard]] bool LoadFromFileZIP(const std::string& fileName);
    [[nodiscard]] bool LoadFromStreamZIP(TOVStream& stream);

    // Another image (frame, page) of the file: loads it and answers its index, or -1 when
    // nothing could be loaded (an empty list loads nothing). fileName empty: the loaded file.
    int Seek(TOVIOSeekDestination destination, const std::string& fileName = {});

    // Fires OnFinishWork; views call it when their queued IOFinishWork arrives.
    void FireFinishWork();

    // The seam for loader threads (owned by the image view): a registered thread's loads
    // queue their notifications; WaitForLoaderThreads returns once none is registered.
    void RegisterLoaderThread(std::thread::id id);
    void UnregisterLoaderThread(std::thread::id id);
    bool InsideLoaderThread() const;
    void WaitForLoaderThreads(bool abort);
    int RunningLoaderThreads() const;

private:
    bool CheckTarget();
    TProgressRec MakeProgressRec();
    void DoProgress(int percent);
    void BeginWork(TOVIOWorkType kind);
    void EndWork(TOVIOWorkType kind);
    bool EndAborted();
    void EndFailedWork();
    std::function<void()> OnLoaderThread(std::function<void()> load);
    [[nodiscard]] bool LoadFile(const std::string& fileName, int32_t picture);
    [[nodiscard]] bool LoadFileAs(const std::string& fileName, TFileType fileType, int32_t picture);
    bool DispatchFile(const std::string& fileName, TFileType fileType);
    bool DispatchArchiveItem(const TOVPictureSource& source);
    bool DispatchStream(TOVStream& stream, TFileType fileType);
    [[nodiscard]] bool LoadBuiltIn(TOVStream* stream, const std::string& fileName, TFileType fileType);
    [[nodiscard]] bool LoadArchiveImage(TOVStream* stream, const TOVPictureSource& source);
    [[nodiscard]] bool HoldArchiveItem(TOVStream* stream, const TOVPictureSource& source, IOVArchiveEntrySource& archives,
                                       TProgressRec& progress);
    void DecodeHeldItem(TFileType kind);
    [[nodiscard]] bool LoadWithReadProc(const std::string& fileName, TOVFileFormatInfo& info);
    [[nodiscard]] bool LoadStreamAs(TOVStream& stream, TFileType fileType);
    void ApplyAutoAdjustDPI();
    void ApplyDefaultDpi();
    void UpdateView();

    std::unique_ptr<TOVBitmap> ownBitmap_;
    TOVBitmap* target_ = nullptr;
    IOVIOViewLink* view_ = nullptr;
    TIOParams params_;
    std::atomic<bool> aborting_{false};
    const std::atomic<bool>* abortRequest_ = nullptr;
    bool AbortRequested() const { return abortRequest_ && abortRequest_->load(); }
    TOVError lastError_;
    void ClearLastError() { lastError_ = {}; }
    TOVPictureSource passwordRequiredFor_;
    TOVPictureSource lastSource_;
    TOVErrorKind passwordWanted_ = TOVErrorKind::None;
    uint64_t passwordGeneration_ = 0;
    bool busy_ = false;
    uint64_t workEnds_ = 0;  // ends of work told, to tell whether a load that raised told its own
    TOVIOWorkType workKind_ = ovftBeforeLoad;

    // The item stream of the last archive load, reused for the same name and item (or the same
    // catalogue and item).
    std::string archiveKey_;
    TOVPictureSource archiveSource_;
    std::unique_ptr<TOVStream> archiveStream_;
    std::string archiveItemPath_;
    std::string archiveFileName_;  // the archive of that item
    int32_t archiveItemCount_ = 0;
    bool insideArchive_ = false;  // an item of an archive is being loaded: no archive in it is opened

    mutable std::mutex threadsLock_;
    std::condition_variable threadsEmpty_;
    std::vector<std::thread::id> threads_;
};
