#include "mview/ovstarter.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <unordered_set>

#include "mview/display_copy.h"

namespace {

// The GUI thread hands results over for at most this long before it lets the event loop run.
constexpr qint64 kDrainSliceMs = 8;

}  // namespace

TOVStarter::TOVStarter(TDeliver deliver, int workers, bool displayOnly)
    : deliver_(std::move(deliver)),
      keepDisplayOnly_(displayOnly),
      engine_(std::make_unique<TOVThumbnailLoader>([this](TOVThumbResult result) { Arrived(std::move(result)); },
                                                   workers)) {}

TOVStarter::~TOVStarter() { engine_.reset(); }

void TOVStarter::Arrived(TOVThumbResult result) {
    // The conversion for the screen happens here, on the worker: the GUI thread only stores it.
    QImage display;
    if (result.Bitmap && keepDisplayOnly_) {
        display = MakeDisplayCopy(*result.Bitmap, QSize(result.Bitmap->Width(), result.Bitmap->Height()), rfNone, true);
        // Freed here, on the thread that made it: memory crossing threads costs the allocator.
        if (!display.isNull()) result.Bitmap.reset();
    }
    bool post = false;
    {
        std::lock_guard guard(inboxLock_);
        inbox_.push_back({std::move(result), std::move(display)});
        post = !posted_;
        posted_ = true;
    }
    // One posted call for a burst of results; it runs on the GUI thread (this object's thread).
    if (post) QMetaObject::invokeMethod(this, [this] { DrainInbox(true); }, Qt::QueuedConnection);
}

void TOVStarter::DrainInbox(bool timed) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::vector<TArrived> batch;
        {
            std::lock_guard guard(inboxLock_);
            if (inbox_.empty()) {
                posted_ = false;
                return;
            }
            batch.swap(inbox_);
        }
        size_t done = 0;
        for (; done < batch.size(); ++done) {
            deliver_(batch[done].Result, batch[done].Display);
            if (timed && clock.elapsed() >= kDrainSliceMs) {
                ++done;
                break;
            }
        }
        if (done < batch.size() || (timed && clock.elapsed() >= kDrainSliceMs)) {
            // Give the rest back and come again after the event loop has run (paints, input).
            std::lock_guard guard(inboxLock_);
            inbox_.insert(inbox_.begin(), std::make_move_iterator(batch.begin() + long(done)),
                          std::make_move_iterator(batch.end()));
            QMetaObject::invokeMethod(this, [this] { DrainInbox(true); }, Qt::QueuedConnection);
            return;
        }
    }
}

void TOVStarter::Request(const std::vector<TOVThumbRequest>& requests) {
    if (!requests.empty()) engine_->Request(requests);
}

void TOVStarter::Cancel(const std::vector<uint64_t>& ids) {
    if (ids.empty()) return;
    engine_->Cancel(ids);
    const std::unordered_set<uint64_t> gone(ids.begin(), ids.end());
    std::lock_guard guard(inboxLock_);
    inbox_.erase(std::remove_if(inbox_.begin(), inbox_.end(), [&](const TArrived& a) { return gone.count(a.Result.Id); }),
                 inbox_.end());
}

void TOVStarter::CancelAll() {
    engine_->CancelAll();
    std::lock_guard guard(inboxLock_);
    inbox_.clear();
}

void TOVStarter::WaitIdle() {
    engine_->WaitIdle();
    DrainInbox(false);
}
