#pragma once
// TOVMLoadController: the thumbnail view's loading. After each paint it asks the thumbnail engine
// for the entries on screen in screen order and the look-ahead after them, cancels requests for
// entries that left the screen, drops pictures far out of view, and while nothing else is asked
// sends the rest of the folder for the thumbnail stores. Results come back on the GUI thread by
// entry id, so sorting, inserting, deleting or clearing while loads run never puts a picture on
// the wrong entry; the cells whose pictures arrived are repainted together, once a frame. Works
// on the view's entries, geometry and display copies; asks the rest of its host. GUI thread.
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QTimer>
#include <unordered_set>
#include <vector>

#include "mview/mview_display_copies.h"
#include "mview/mview_entry_model.h"
#include "mview/mview_geometry.h"
#include "mview/mview_load_requests.h"

enum TOVStoreType : uint8_t { ovtNormal, ovtThumb, ovtFastThumb };

// The view's settings that shape requests and what is kept.
struct TOVMLoadSettings {
    TOVStoreType StoreType = ovtNormal;
    bool AdjustOrientation = false;
    int LookAheadCount = 0;  // -1: a screen's worth
    int KeepWindow = 15;     // -1: never drop
    TOVMCopyLook CopyLook;
    QSize PictureBox;  // the cells' picture box, for copies made on arrival
    int FrameMargin = 1;  // how far a cell's frame reaches out of it
};

// What the controller asks of the view.
class TOVMLoadHost {
public:
    virtual TOVMLoadSettings LoadSettings() const = 0;
    virtual QSize LoadClient() const = 0;  // the client area's size
    virtual void LoadRepaint(const QRegion& region) = 0;
    // The entry's picture arrived and is stored, or failed (it shows an icon from now on).
    virtual void LoadArrived(TOVImageInfo& entry, int index) = 0;
    virtual void LoadFailed(TOVImageInfo& entry, int index) = 0;
    // Everything the screen waited for is shown.
    virtual void LoadScreenComplete() = 0;
    // The entries on screen after a look at the requests.
    virtual void LoadScreenSeen(const std::vector<TOVImageInfo*>& visible) = 0;
    // The preview decodes its picture: nothing is made for the stores meanwhile.
    virtual bool LoadPreviewBusy() const = 0;
    // A password was given for the entries that wanted one.
    virtual void LoadPasswordGiven() = 0;

protected:
    ~TOVMLoadHost() = default;
};

class TOVMLoadController : public QObject {
    Q_OBJECT
public:
    TOVMLoadController(TOVMEntryModel& model, const TOVMGeometry& geometry, TOVMDisplayCopies& copies, TOVMLoadHost& host);
    ~TOVMLoadController() override;

    TOVMLoadRequests& Requests() { return loads_; }
    const TOVMLoadRequests& Requests() const { return loads_; }
    // Whether the entry's picture is still to be asked for.
    bool NeedsLoad(const TOVImageInfo& entry) const;
    // The entry asked for at queue position (-1: look-ahead). False for entries never queued.
    bool Queue(TOVImageInfo& entry, int position);
    // What is on screen changed: the requests are looked at after the next paint.
    void MarkDirty() { dirty_ = true; }
    bool Dirty() const { return dirty_; }
    // Another entry came: the screen is not known complete any more.
    void EntriesChanged() { allDisplayed_ = false; }
    // After a paint: the screen's requests, the look-ahead, cancels and drops.
    void Refresh();
    // The thumbnail stores' requests, when nothing else is asked.
    void SendBackground();
    // The locked entries asked for again (the user's own command).
    void RetryLocked();
    // Stops the engine, its workers joined (before the entries go).
    void Stop() { loads_.Stop(); }

private:
    TOVThumbRequest MakeRequest(const TOVImageInfo& entry, int priority, const TOVMLoadSettings& settings) const;
    std::vector<TOVImageInfo*> VisibleEntries(QSize client) const;
    void DropFarPictures(const std::vector<TOVImageInfo*>& visible, const TOVMLoadSettings& settings);
    void Deliver(TOVThumbResult& result, const QImage& display);
    void Store(TOVImageInfo& entry, TOVThumbResult& result, const QImage& display);
    void NoteScreenComplete();
    void AskPasswordAndRetry();
    void InvalidateArrived(const TOVImageInfo& entry);
    void FlushArrived();

    TOVMEntryModel& model_;
    const TOVMGeometry& geometry_;
    TOVMDisplayCopies& copies_;
    TOVMLoadHost& host_;
    bool allDisplayed_ = false;  // the last look showed every picture of the screen
    bool dirty_ = true;
    // The entries looked at for the thumbnail stores: how many, after which cancel.
    size_t backgroundScanned_ = 0;
    uint64_t backgroundGeneration_ = ~uint64_t(0);
    QRegion arrived_;  // cells whose pictures arrived since the last repaint
    int arrivedX_ = 0, arrivedY_ = 0;
    QTimer arrivedTimer_;  // one frame
    // Last member: destroyed first, so the engine has stopped before anything it feeds goes.
    TOVMLoadRequests loads_{[this](TOVThumbResult& result, QImage& display) { Deliver(result, display); }};
};
