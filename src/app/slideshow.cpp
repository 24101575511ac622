/*
 * Runs the slideshow on a restartable step timer. Each Step restarts the timer and calls OnNext;
 * PictureShown restarts it once the picture is in place. The interval and the loop choice are read
 * from the settings store at construction and written back when changed. Every change of running,
 * paused or interval calls OnStateChanged.
 */
#include "app/slideshow.h"

#include <algorithm>
#include <string>

#include "platform/settings_store.h"

namespace {

const char* const kSettingsKey = "SOFTWARE\\Talvoro\\Quorvix";
const char* const kIntervalValue = "SlideshowIntervalMs";
const char* const kLoopValue = "SlideshowLoop";
constexpr int kShortestMs = 500, kLongestMs = 10 * 60 * 1000;

}  // namespace

const std::vector<int>& TOVSlideshow::Intervals() {
    static const std::vector<int> intervals = {1000, 2000, 3000, 4000, 5000, 7000, 10000, 15000, 20000, 30000, 60000};
    return intervals;
}

TOVSlideshow::TOVSlideshow() : intervalMs_(SavedIntervalMs()), loop_(SavedLoop()) { timer_.OnStep = [this] { Step(); }; }

int TOVSlideshow::SavedIntervalMs() {
    const std::string text = ReadSettingText(kSettingsKey, kIntervalValue);
    try {
        size_t used = 0;
        // used must cover the whole text, so trailing characters are rejected; stoi throws on
        // empty or out-of-range text.
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= kShortestMs && value <= kLongestMs) return value;
    } catch (const std::exception&) {
        // none stored, or not a number: the default
    }
    return kDefaultIntervalMs;
}

// Any stored text but "1", including none, means no looping.
bool TOVSlideshow::SavedLoop() { return ReadSettingText(kSettingsKey, kLoopValue) == "1"; }

void TOVSlideshow::SetLoop(bool loop) {
    if (loop == loop_) return;
    loop_ = loop;
    WriteSettingText(kSettingsKey, kLoopValue, loop ? "1" : "0");
    Changed();
}

void TOVSlideshow::Start() {
    running_ = true;
    paused_ = false;
    // Calling this while the show is already running restarts the interval.
    timer_.Start(intervalMs_);
    Changed();
}

void TOVSlideshow::Stop() {
    if (!running_) return;
    running_ = paused_ = false;
    timer_.Stop();
    Changed();
}

void TOVSlideshow::SetPaused(bool paused) {
    if (!running_ || paused == paused_) return;
    paused_ = paused;
    if (paused) timer_.Stop();
    else timer_.Start(intervalMs_);
    Changed();
}

void TOVSlideshow::SetIntervalMs(int milliseconds) {
    // Requests outside 500 ms to 10 minutes are clamped, not refused.
    milliseconds = std::clamp(milliseconds, kShortestMs, kLongestMs);
    if (milliseconds == intervalMs_) return;
    intervalMs_ = milliseconds;
    WriteSettingText(kSettingsKey, kIntervalValue, std::to_string(milliseconds));
    // A paused show gets the new interval when it resumes.
    if (running_ && !paused_) timer_.Start(intervalMs_);
    Changed();
}

void TOVSlideshow::StepInterval(int direction) {
    const std::vector<int>& list = Intervals();
    if (direction > 0) {
        // upper_bound gives the first strictly longer interval; lower_bound then prev gives the
        // last strictly shorter one. From 4500 ms, up is 5000 and down is 4000.
        const auto next = std::upper_bound(list.begin(), list.end(), intervalMs_);
        if (next != list.end()) SetIntervalMs(*next);
    } else {
        const auto next = std::lower_bound(list.begin(), list.end(), intervalMs_);
        if (next != list.begin()) SetIntervalMs(*std::prev(next));
    }
}

void TOVSlideshow::PictureShown() {
    if (running_ && !paused_) timer_.Start(intervalMs_);
}

void TOVSlideshow::Step() {
    if (!running_ || paused_) return;
    // Steps on even when the next picture never reports (a file that cannot be opened): the
    // interval then counts from the step, and from the picture once it is in place.
    timer_.Start(intervalMs_);
    if (!OnNext || !OnNext()) Stop();  // the last picture stays on screen
}

void TOVSlideshow::Changed() {
    if (OnStateChanged) OnStateChanged();
}
