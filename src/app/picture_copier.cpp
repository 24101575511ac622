/*
 * Puts a view's picture on the clipboard at once, then, for a reduced decode, decodes its source
 * in full on one worker thread and sets that image from the GUI thread. Every copy raises ticket_,
 * and a result reaches the clipboard only if it carries the latest ticket. At most one decode runs
 * and at most one request waits in pending_, where a newer copy replaces an older one.
 */
#include "app/picture_copier.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>

#include "codecs/exif_orientation.h"
#include "image/ovanta_io.h"
#include "view/ovanta_view.h"
#include "view/picture_image.h"

TOVPictureCopier::TOVPictureCopier(QObject* parent) : QObject(parent) { setObjectName("PictureCopier"); }

TOVPictureCopier::~TOVPictureCopier() {
    if (worker_.joinable()) worker_.join();
}

TOVPictureCopier& TOVPictureCopier::Of(TOvantaView& view) {
    // One copier per view, found among its direct children by object name.
    if (auto* copier = view.findChild<TOVPictureCopier*>("PictureCopier", Qt::FindDirectChildrenOnly)) return *copier;
    return *new TOVPictureCopier(&view);  // owned by the view
}

bool TOVPictureCopier::Copy(TOvantaView& view) {
    const QImage shown = view.PictureImage();
    if (shown.isNull()) return false;
    QApplication::clipboard()->setImage(shown);
    // Raised even when no full decode follows, so a decode still running for an earlier copy no
    // longer overwrites this one.
    ++ticket_;
    if (view.Reduction() <= 1 || view.IO().LastSource().Empty()) return true;
    TRequest request{view.IO().LastSource(), view.ViewOrientation(), view.IO().Params().JPEG_EnableAdjustOrientation,
                     ticket_};
    if (running_) pending_ = std::move(request);  // started when the running decode ends
    else Start(std::move(request));
    return true;
}

void TOVPictureCopier::Start(TRequest request) {
    if (worker_.joinable()) worker_.join();  // it has ended: only its return was left
    running_ = true;
    worker_ = std::thread([this, request] {
        TOvantaIO io;
        io.AsyncMode = true;  // never a password question from this thread
        io.Params().SetAdjustOrientation(request.Upright);
        QImage image;
        if (io.LoadFrom(request.Source) && io.Bitmap()) {
            // 1 is the unturned orientation; any other value is applied as an EXIF orientation, so
            // the copy matches what the view shows.
            if (request.Turn != 1) ApplyExifOrientation(*io.Bitmap(), request.Turn);
            image = PictureToImage(*io.Bitmap());
        }
        const uint64_t ticket = request.Ticket;
        // Posted to the copier's thread; if copies 3 and 4 were made, decode 3's image arrives
        // with ticket 3 and is dropped because ticket_ is 4.
        QMetaObject::invokeMethod(this, [this, image, ticket] {
            if (!image.isNull() && ticket == ticket_) QApplication::clipboard()->setImage(image);
            Finished();
        }, Qt::QueuedConnection);
    });
}

void TOVPictureCopier::Finished() {
    running_ = false;
    if (!pending_) return;
    TRequest next = std::move(*pending_);
    pending_.reset();
    // A waiting request that a newer copy has outdated is never started.
    if (next.Ticket == ticket_) Start(std::move(next));
}
