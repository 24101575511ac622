#pragma once
// Plays the frames of an animated picture (GIF, WebP) in its view. The player's worker thread reads
// the picture's bytes once (a file, or an item of an archive) and decodes one frame ahead into a
// bitmap of its own, with the kind's frame cache so that each step costs one frame; the frame is
// handed to the GUI thread by a queued call and shown when the delay of the frame before it has
// passed (under 20 ms counts as 100 ms, as browsers do). It plays as often as the file says.
// GUI thread; the worker never touches the view and never waits for the GUI thread.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/picture_source.h"
#include "core/file_format_registry.h"
#include "image/ov_bitmap.h"
#include "view/step_timer.h"

class TIOParams;
class TOVDisplayLevels;

// Where the picture on screen came from.
struct TOVAnimationSource {
    TOVPictureSource Picture;  // as the view loaded it (an archive named alone: Picture names its item)
    TFileType Kind = 0;        // the picture's own kind
};

// A frame ready to be shown.
struct TOVAnimationFrame {
    std::shared_ptr<TOVBitmap> Picture;
    std::shared_ptr<const TOVDisplayLevels> Levels;
    int Index = 0;
    int DelayMs = 100;  // how long it stays
};

class TOVAnimationPlayer : public QObject {
    Q_OBJECT
public:
    using TShow = std::function<void(const TOVAnimationFrame& frame)>;
    explicit TOVAnimationPlayer(TShow show);
    ~TOVAnimationPlayer() override;

    // Kinds whose files may hold several frames to play.
    static bool MayAnimate(TFileType kind);
    // The delay of the frame just read into params (milliseconds, the browsers' rule applied) and
    // how often the animation plays (0 for ever).
    static int FrameDelayMs(const TIOParams& params, TFileType kind);
    static int LoopCount(const TIOParams& params, TFileType kind);

    // Frame 0 of the source is on screen: its other frames are looked for and played.
    void Start(const TOVAnimationSource& source);
    // Nothing more is shown (another picture, or none).
    void Stop();
    // While the view is hidden nothing plays; shown again, it goes on from the frame on screen.
    void SetPaused(bool paused);

    // Frames are being shown (found, not paused, not ended).
    bool Playing() const { return state_ == TState::Playing && !paused_; }
    bool Ended() const { return state_ == TState::Ended; }
    // Whether frames of an animation are shown instead of the picture as loaded (paused too).
    bool ShowsFrames() const { return state_ == TState::Playing || state_ == TState::Ended; }
    int Frame() const { return frame_; }
    int FrameCount() const { return count_; }
    int LoopCount() const { return loops_; }
    int LoopsPlayed() const { return loopsPlayed_; }
    // Waits for the end of the on-screen frame's delay; tests take its steps (SetManual, Fire).
    TOVStepTimer& Timer() { return timer_; }

private:
    enum class TState { Idle, Looking, Playing, Ended };
    struct TJob {
        uint64_t Generation = 0;
        bool Open = false;  // read the source and find its frames first
        TOVAnimationSource Source;
        int Frame = 0;
    };
    struct TResult {
        uint64_t Generation = 0;
        bool Failed = false;
        int Count = 0, Loops = 0, FirstDelayMs = 100;  // of an Open job
        TOVAnimationFrame Frame;
    };
    class TSession;

    void Post(TJob job);
    void WorkerLoop();
    TResult RunJob(const TJob& job, TSession& session, std::atomic<bool>& abort);
    void Deliver(const TResult& result);
    void Step();
    void ShowReady();

    TShow show_;
    TOVStepTimer timer_;
    TState state_ = TState::Idle;
    bool paused_ = false;
    bool due_ = false;  // the on-screen frame's delay has passed
    std::optional<TOVAnimationFrame> ready_;
    int frame_ = 0, count_ = 0, loops_ = 0, loopsPlayed_ = 0, delayMs_ = 100;
    TOVAnimationSource source_;

    std::atomic<uint64_t> generation_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<TJob> job_;  // the next job (a newer one replaces it)
    std::shared_ptr<std::atomic<bool>> runningAbort_;
    bool quit_ = false;
    std::thread worker_;  // started by the first Start, joined by the destructor
};
