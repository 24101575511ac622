/*
 * Wraps a single-shot QTimer with an active flag, so each Start leads to at most one OnStep,
 * whether the QTimer expires or Fire is called; manual mode keeps the QTimer stopped.
 */
#include "view/step_timer.h"

TOVStepTimer::TOVStepTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Fire(); });
}

void TOVStepTimer::Start(int milliseconds) {
    interval_ = std::max(0, milliseconds);
    active_ = true;
    if (manual_) timer_.stop();
    else timer_.start(interval_);
}

void TOVStepTimer::Stop() {
    active_ = false;
    timer_.stop();
}

void TOVStepTimer::SetManual(bool manual) {
    manual_ = manual;
    if (manual) timer_.stop();
    else if (active_) timer_.start(interval_);
}

void TOVStepTimer::Fire() {
    if (!active_) return;
    // Cleared before OnStep, so the step can call Start to schedule the next one.
    active_ = false;
    timer_.stop();
    if (OnStep) OnStep();
}
