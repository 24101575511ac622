/*
 * Empties the shared thumbnail cache on a worker thread and reports the outcome on the GUI thread.
 * Start returns at once while a clearing runs, joins an ended worker, and copies the shared stores
 * pointer into the thread so the cache stays alive while it is cleared; the worker queues Finished
 * onto this object, which marks the run ended and calls OnDone or shows a message box.
 */
#include "app/cache_clearing.h"

#include <QWidget>
#include <memory>

#include "platform/message_box.h"
#include "thumbnails/thumbnail_stores.h"

TOVCacheClearing::TOVCacheClearing(QWidget* owner) : QObject(owner), owner_(owner) {}

TOVCacheClearing::~TOVCacheClearing() {
    if (worker_.joinable()) worker_.join();
}

void TOVCacheClearing::Start() {
    if (Running()) return;
    // An ended worker is still joinable, and assigning to a joinable std::thread would terminate
    // the program.
    if (worker_.joinable()) worker_.join();
    const std::shared_ptr<TOVThumbnailStores> stores = TOVThumbnailStores::Shared();
    if (!stores || !stores->Cache()) {
        Finished(false, "The thumbnail cache is off.");
        return;
    }
    finished_ = false;
    worker_ = std::thread([this, stores] {
        TOVThumbnailCache& cache = *stores->Cache();
        // Taken before Clear so the message tells what was freed; for example, 3145728 file bytes
        // show as 3.0 MB.
        const TOVThumbnailCache::TUsage before = cache.Usage();
        const bool cleared = cache.Clear();
        const QString text =
            cleared ? QString("Thumbnail cache cleared: %1 thumbnails, %2 MB.")
                          .arg(before.Entries)
                          .arg(double(before.FileBytes) / (1 << 20), 0, 'f', 1)
                    : QString("The thumbnail cache could not be cleared: %1").arg(QString::fromStdString(cache.FileName()));
        QMetaObject::invokeMethod(this, [this, cleared, text] { Finished(cleared, text); }, Qt::QueuedConnection);
    });
}

void TOVCacheClearing::Finished(bool cleared, const QString& text) {
    finished_ = true;
    if (OnDone) OnDone(cleared, text);
    else ov::ShowMessageBox(owner_, text, cleared ? ov::TMessageKind::Information : ov::TMessageKind::Warning);
}
