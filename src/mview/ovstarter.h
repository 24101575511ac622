#pragma once
// TOVStarter: the thumbnail view's link to the thumbnail engine. Hands the view's requests to a
// TOVThumbnailLoader and brings its results back to the GUI thread in batches (one posted call
// drains what has arrived, a few milliseconds at a time). It never decodes and holds no lock
// while anything loads. Created and used on the GUI thread; the engine's workers only append to
// the inbox.
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "thumbnails/thumbnail_loader.h"

class TOVStarter : public QObject {
    Q_OBJECT
public:
    // display: the result's picture as a display image, made on the worker that made the picture.
    using TDeliver = std::function<void(TOVThumbResult& result, QImage& display)>;
    // displayOnly: results carry only the display image (the picture fitted to the box by the
    // engine is converted on the worker and dropped there).
    TOVStarter(TDeliver deliver, int workers, bool displayOnly);
    // Stops the engine (joins its workers) before anything else goes: no result arrives after.
    ~TOVStarter() override;

    void Request(const std::vector<TOVThumbRequest>& requests);
    void SetPriority(uint64_t id, int priority) { engine_->SetPriority(id, priority); }
    // Once these return, no result of the cancelled ids is delivered (the inbox is purged too).
    void Cancel(const std::vector<uint64_t>& ids);
    void CancelAll();
    void ForgetIdleArchives() { engine_->ForgetIdleArchives(); }
    // Until the engine is idle and every result has been delivered (tests, benchmarks).
    void WaitIdle();
    int WorkerCount() const { return engine_->WorkerCount(); }
    TOVThumbnailLoader::TStats Stats() const { return engine_->Stats(); }
    // Delivers what has arrived now (tests; the event loop does this by itself).
    void Drain() { DrainInbox(false); }

private:
    void Arrived(TOVThumbResult result);
    void DrainInbox(bool timed);

    TDeliver deliver_;
    const bool keepDisplayOnly_;
    std::mutex inboxLock_;  // guards inbox_ and posted_ only
    struct TArrived {
        TOVThumbResult Result;
        QImage Display;
    };
    std::vector<TArrived> inbox_;
    bool posted_ = false;
    std::unique_ptr<TOVThumbnailLoader> engine_;  // last member: destroyed first
};
