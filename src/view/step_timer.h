#pragma once
// A one-shot timer for stepping through things (animation frames, slideshow pictures) whose steps
// a test can take itself: in manual mode starting it only records the interval, and Fire() runs
// the step at once. GUI thread.
#include <QTimer>
#include <functional>

class TOVStepTimer {
public:
    TOVStepTimer();
    TOVStepTimer(const TOVStepTimer&) = delete;
    TOVStepTimer& operator=(const TOVStepTimer&) = delete;

    void Start(int milliseconds);
    void Stop();
    bool Active() const { return active_; }
    // The interval of the last Start.
    int Interval() const { return interval_; }
    // Manual mode: nothing fires by itself.
    void SetManual(bool manual);
    // Runs the step now, when the timer is active (as its expiry would).
    void Fire();

    std::function<void()> OnStep;

private:
    QTimer timer_;
    int interval_ = 0;
    bool active_ = false;
    bool manual_ = false;
};
