#pragma once
// An application that times every event it delivers at the top level, for the window benches:
// the longest is the longest stretch the GUI thread was away from its event loop, and the time
// is summed by kind (paints, queued calls, timers, the rest). Measures only while measuring.
#include <QApplication>
#include <QEvent>
#include <chrono>

namespace benchtime {

using Clock = std::chrono::steady_clock;
inline double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --depth_;
            return result;
        }
        const auto start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        const double ms = Ms(start);
        --depth_;
        if (measuring) {
            const int type = int(event->type());
            if (type == QEvent::UpdateRequest || type == QEvent::Paint) paintMs += ms, ++paints;
            else if (type == QEvent::MetaCall) metaMs += ms, ++metas;
            else if (type == QEvent::Timer) timerMs += ms;
            else otherMs += ms;
        }
        if (measuring && ms > longest) {
            longest = ms;
            longestType = int(event->type());
            longestReceiver = receiver->metaObject()->className();
        }
        return result;
    }
    bool measuring = false;
    double longest = 0;
    int longestType = 0;
    const char* longestReceiver = "";
    double paintMs = 0, metaMs = 0, timerMs = 0, otherMs = 0;
    int paints = 0, metas = 0;

private:
    int depth_ = 0;
};

}  // namespace benchtime
