#include "view/animation_player.h"

#include <QMetaObject>

#include "core/archive_entry_source.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/io_params.h"
#include "image/progress_rec.h"
#include "view/display_levels.h"

namespace {

// Browsers show frames meant to last less than this for kSlowDelayMs: such files were made for
// old browsers that did so, and at their own delay they would race.
constexpr int kFastestDelayMs = 20;
constexpr int kSlowDelayMs = 100;
// An animation file beyond this is shown as its first frame only: its bytes are held in memory
// while it plays.
constexpr int64_t kMaxAnimationBytes = int64_t(256) << 20;

// The picture's bytes: the file, or the archive's item (read again on this thread, never asking
// for a password: the view's own load has made it known when there is one).
std::unique_ptr<TOVStream> ReadSource(const TOVAnimationSource& source) {
    const TOVPictureSource& picture = source.Picture;
    const auto archives = ArchiveEntrySource();
    std::string archive, inner;
    if (archives && (picture.IsArchiveItem() || archives->SplitPath(picture.File, archive, inner))) {
        if (!inner.empty() && inner.front() == '/') inner.erase(0, 1);
        if (!picture.IsArchiveItem() && inner.empty() && picture.Picture < 0) return nullptr;
        TOVArchiveEntry entry;
        const bool read = picture.IsArchiveItem()
                              ? archives->ReadItem(picture.Catalog, picture.Item, entry)
                              : archives->ReadEntry(archive, inner, inner.empty() ? picture.Picture : -1, false, entry);
        if (!read || !entry.Data) return nullptr;
        if (entry.Data->Size() > kMaxAnimationBytes) return nullptr;
        return std::move(entry.Data);
    }
    TOVFileStream file(picture.File, TFileOpenMode::fmOpenRead);
    const int64_t size = file.Size();
    if (size <= 0 || size > kMaxAnimationBytes) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), size) != size) return nullptr;
    return std::make_unique<TOVMemoryStream>(std::move(bytes));
}

}  // namespace

// What the worker keeps while one picture plays: its bytes and the reader's parameters with the
// frame cache. Worker thread only.
class TOVAnimationPlayer::TSession {
public:
    std::unique_ptr<TOVStream> Data;
    TIOParams Params;
    TFileType Kind = 0;
    int Count = 0;
};

TOVAnimationPlayer::TOVAnimationPlayer(TShow show) : show_(std::move(show)) {
    timer_.OnStep = [this] { Step(); };
}

TOVAnimationPlayer::~TOVAnimationPlayer() {
    {
        std::lock_guard lock(lock_);
        quit_ = true;
        ++generation_;
        if (runningAbort_) runningAbort_->store(true);
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool TOVAnimationPlayer::MayAnimate(TFileType kind) { return kind == ftGIF || kind == ftWEBP || kind == ftJXL; }

int TOVAnimationPlayer::FrameDelayMs(const TIOParams& params, TFileType kind) {
    const int delay = kind == ftGIF    ? params.GIF_Delay * 10
                      : kind == ftWEBP ? params.WEBP_Delay
                      : kind == ftJXL  ? params.JXL_Delay
                                       : kSlowDelayMs;
    return delay < kFastestDelayMs ? kSlowDelayMs : delay;
}

int TOVAnimationPlayer::LoopCount(const TIOParams& params, TFileType kind) {
    const int loops = kind == ftGIF    ? params.GIF_LoopCount
                      : kind == ftWEBP ? params.WEBP_LoopCount
                      : kind == ftJXL  ? params.JXL_LoopCount
                                       : 1;
    return std::max(loops, 0);
}

void TOVAnimationPlayer::Start(const TOVAnimationSource& source) {
    Stop();
    if (!MayAnimate(source.Kind) || source.Picture.Empty()) return;
    source_ = source;
    state_ = TState::Looking;
    TJob job;
    job.Generation = generation_.load();
    job.Open = true;
    job.Source = source;
    job.Frame = 1;
    Post(std::move(job));
}

void TOVAnimationPlayer::Stop() {
    {
        std::lock_guard lock(lock_);
        ++generation_;  // what the worker still delivers for the old picture is dropped
        job_.reset();
        if (runningAbort_) runningAbort_->store(true);
    }
    timer_.Stop();
    state_ = TState::Idle;
    ready_.reset();
    due_ = false;
    frame_ = count_ = loops_ = loopsPlayed_ = 0;
}

void TOVAnimationPlayer::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (paused) {
        timer_.Stop();
    } else if (state_ == TState::Playing && !due_) {
        timer_.Start(delayMs_);  // the frame on screen gets its whole delay again
    } else if (state_ == TState::Playing && ready_) {
        ShowReady();
    }
}

void TOVAnimationPlayer::Post(TJob job) {
    {
        std::lock_guard lock(lock_);
        job_ = std::move(job);
        if (!worker_.joinable()) worker_ = std::thread([this] { WorkerLoop(); });
    }
    wake_.notify_all();
}

void TOVAnimationPlayer::WorkerLoop() {
    TSession session;
    for (;;) {
        TJob job;
        std::shared_ptr<std::atomic<bool>> abort;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return quit_ || job_.has_value(); });
            if (quit_) return;
            job = std::move(*job_);
            job_.reset();
            if (job.Generation != generation_.load()) continue;
            abort = runningAbort_ = std::make_shared<std::atomic<bool>>(false);
        }
        TResult result;
        try {
            result = RunJob(job, session, *abort);
        } catch (const std::exception&) {
            result.Failed = true;  // an unreadable file: the first frame stays, nothing plays
        }
        result.Generation = job.Generation;
        {
            std::lock_guard lock(lock_);
            runningAbort_.reset();
            if (quit_ || job.Generation != generation_.load()) continue;
        }
        QMetaObject::invokeMethod(this, [this, result] { Deliver(result); }, Qt::QueuedConnection);
    }
}

TOVAnimationPlayer::TResult TOVAnimationPlayer::RunJob(const TJob& job, TSession& session, std::atomic<bool>& abort) {
    TResult result;
    TOVError error;
    TProgressRec progress;
    // The GUI thread sets it to stop a decode no longer wanted; a reader sets it when it fails.
    progress.AbortingFlag = &abort;
    progress.Error = &error;
    TOVFileFormatInfo* info = FormatInfoOfType(job.Source.Kind);
    if (!info || !info->ReadProc) {
        result.Failed = true;
        return result;
    }
    auto decode = [&](int index, TOVBitmap& into) {
        if (abort.load()) return false;
        session.Data->Seek(0, TSeekOrigin::soBeginning);
        session.Params.ImageIndex = index;
        into.SetLocation(ovMemory);
        info->ReadProc(*session.Data, into, session.Params, false, progress);
        return !abort.load() && !into.IsEmpty();
    };
    if (job.Open) {
        session = TSession();
        session.Kind = job.Source.Kind;
        session.Data = ReadSource(job.Source);
        if (!session.Data) {
            result.Failed = true;
            return result;
        }
        if (info->FrameCacheProc) info->FrameCacheProc(session.Params);
        TOVBitmap first;
        if (!decode(0, first) || session.Params.ImageCount < 2) {
            result.Failed = true;
            return result;
        }
        session.Count = result.Count = session.Params.ImageCount;
        result.Loops = LoopCount(session.Params, session.Kind);
        result.FirstDelayMs = FrameDelayMs(session.Params, session.Kind);
    }
    if (!session.Data || job.Frame < 0 || job.Frame >= session.Count) {
        result.Failed = true;
        return result;
    }
    auto picture = std::make_shared<TOVBitmap>();
    if (!decode(job.Frame, *picture)) {
        result.Failed = true;
        return result;
    }
    result.Frame.Index = job.Frame;
    result.Frame.DelayMs = FrameDelayMs(session.Params, session.Kind);
    result.Frame.Levels = TOVDisplayLevels::Build(*picture, [&abort] { return abort.load(); });
    result.Frame.Picture = std::move(picture);
    return result;
}

void TOVAnimationPlayer::Deliver(const TResult& result) {
    if (result.Generation != generation_.load() || state_ == TState::Idle) return;
    if (result.Failed) {
        // A frame that cannot be had ends the playing where it is.
        timer_.Stop();
        state_ = count_ > 0 ? TState::Ended : TState::Idle;
        return;
    }
    if (state_ == TState::Looking) {
        count_ = result.Count;
        loops_ = result.Loops;
        frame_ = 0;
        loopsPlayed_ = 0;
        delayMs_ = result.FirstDelayMs;
        state_ = TState::Playing;
        if (!paused_) timer_.Start(delayMs_);
    }
    ready_ = result.Frame;
    if (due_ && !paused_) ShowReady();
}

void TOVAnimationPlayer::Step() {
    if (state_ != TState::Playing) return;
    due_ = true;
    if (ready_ && !paused_) ShowReady();
}

void TOVAnimationPlayer::ShowReady() {
    const TOVAnimationFrame frame = std::move(*ready_);
    ready_.reset();
    due_ = false;
    frame_ = frame.Index;
    delayMs_ = frame.DelayMs;
    if (show_) show_(frame);
    int next = frame_ + 1;
    if (next >= count_) {
        ++loopsPlayed_;
        if (loops_ > 0 && loopsPlayed_ >= loops_) {
            state_ = TState::Ended;  // the last frame stays, as browsers leave it
            return;
        }
        next = 0;
    }
    TJob job;
    job.Generation = generation_.load();
    job.Source = source_;
    job.Frame = next;
    Post(std::move(job));
    timer_.Start(delayMs_);
}
