#pragma once
// The slideshow: steps to the next picture once the one on screen has been shown for the
// interval (4 s unless the user chose another; the choice is kept between runs in the settings
// store). At the end it stops, or begins again when looping is set (kept too). Space pauses and
// resumes. GUI thread.
#include <functional>
#include <vector>

#include "view/step_timer.h"

class TOVSlideshow {
public:
    static constexpr int kDefaultIntervalMs = 4000;
    // The intervals offered, shortest first.
    static const std::vector<int>& Intervals();

    TOVSlideshow();
    TOVSlideshow(const TOVSlideshow&) = delete;
    TOVSlideshow& operator=(const TOVSlideshow&) = delete;

    void Start();
    void Stop();
    bool Running() const { return running_; }
    bool Paused() const { return paused_; }
    void SetPaused(bool paused);
    void TogglePause() { SetPaused(!paused_); }

    int IntervalMs() const { return intervalMs_; }
    // Kept for the next runs too; the picture on screen gets the new interval from now.
    void SetIntervalMs(int milliseconds);
    // The next longer (direction 1) or shorter (-1) interval of the list.
    void StepInterval(int direction);

    // After the last picture: the first again (true), or the end of the show. Kept for the next runs.
    bool Loop() const { return loop_; }
    void SetLoop(bool loop);

    // The picture on screen is in place (or failed): its interval counts from now.
    void PictureShown();
    // Waits for the end of the interval; tests take its steps (SetManual, Fire).
    TOVStepTimer& Timer() { return timer_; }

    // Moves to the next picture (or back to the first when looping); false when there is none.
    std::function<bool()> OnNext;
    // Running, paused or the interval changed (the window tells the user).
    std::function<void()> OnStateChanged;

    // The interval the settings store holds (the default when none or an odd one).
    static int SavedIntervalMs();
    static bool SavedLoop();

private:
    void Step();
    void Changed();

    TOVStepTimer timer_;
    bool running_ = false;
    bool paused_ = false;
    int intervalMs_ = kDefaultIntervalMs;
    bool loop_ = false;
};
