#pragma once
// TOvantaView: the single-image view. Shows one picture at a zoom, scrolled to a view origin and
// centred when smaller than the area; fits it automatically (AutoShrink, AutoStretch); zooms at
// the centre or a point; scrolls by bars, dragging, the wheel and keys; paints the visible part
// only, through a back buffer, with the zoom filter (a large picture from reduced copies made where
// it was loaded). Loads through its own I/O object, on loader threads when AsyncLoading is on
// (plain files and archive entries alike); while one runs the view keeps showing what it showed.
// Plays animations. GUI thread only.
#include <QImage>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/resample_filter.h"
#include "image/ovanta_io.h"
#include "view/animation_player.h"
#include "view/button_interaction.h"
#include "view/ov_view.h"
#include "view/view_geometry.h"
#include "view/view_turn.h"

enum TOVMouseInteractItem : uint32_t { miScroll = 1 };

class TOVAnimationPlayer;
class TOVDisplayLevels;

class TOvantaView : public TOVView, public IOVIOViewLink {
    Q_OBJECT
public:
    explicit TOvantaView(QWidget* parent = nullptr);
    ~TOvantaView() override;

    // The picture, to be changed; a running asynchronous load is waited for first, and the view
    // forgets its reduced copies and its load (the caller may change the pixels).
    TOVBitmap* GetOVBitmap();
    // The picture as shown, to be read; null while a load runs. Changes nothing.
    const TOVBitmap* ShownBitmap() const { return LoadRunning() ? nullptr : &bitmap_; }
    TOvantaIO& IO();

    double Zoom() const { return geometry_.ZoomX; }
    void SetZoom(double zoom);
    int ViewX() const { return geometry_.ViewX; }
    int ViewY() const { return geometry_.ViewY; }
    void SetViewXY(int x, int y);
    double FitZoom() const;
    void ZoomAt(int x, int y, double zoom);
    void ZoomIn(bool toggle, int x = -1, int y = -1);
    void ZoomOut(bool toggle, int x = -1, int y = -1);
    // The zoom at which the picture shows its own pixels one to one (above 100 while a reduced
    // load is shown).
    double ActualSizeZoom() const { return 100 * reduction_; }
    // The zoom keys of picture viewers (+ and - step, 0 fits, 1 shows the picture's own pixels);
    // false for any other key or while no picture is shown.
    bool ZoomKey(int key);
    // Loads are decoded reduced to what covers the view (a large JPEG at a DCT scale, other
    // large pictures averaged while read); zooming past what that holds loads the picture in full.
    bool ReducedLoads = false;
    // The area, in device pixels, that a reduced load is decoded for.
    QSize ReducedLoadBox() const;
    // Listeners hear kPictureInPlace when a load's picture (not a fuller copy of the one shown)
    // has taken its place.
    static constexpr int kPictureInPlace = 3;
    // How many times larger the picture's own size is than the one on screen (1: in full).
    double Reduction() const { return reduction_; }
    // Largest zoom the picture allows: its zoomed extent stays within 2^30 pixels.
    double MaxZoom() const;

    bool AutoShrink() const { return geometry_.AutoShrink; }
    void SetAutoShrink(bool value);
    bool AutoStretch() const { return geometry_.AutoStretch; }
    void SetAutoStretch(bool value);
    bool Center() const { return geometry_.AlignX == 1 && geometry_.AlignY == 1; }
    void SetCenter(bool value);
    TResampleFilter ZoomFilter() const { return zoomFilter_; }
    void SetZoomFilter(TResampleFilter value);
    bool DelayZoomFilter = false;
    uint32_t MouseInteractGeneral = 0;
    bool AsyncLoading() const;
    void SetAsyncLoading(bool value);

    // Waits for a running asynchronous load into this view.
    void WaitLoading();
    // Whether a loader thread is writing the picture now.
    bool LoadRunning() const;
    // The player of animated pictures (GIF, WebP): started when such a picture has been loaded.
    TOVAnimationPlayer& Animation() { return *player_; }
    // Shows only the background (the picture becomes one pixel of it).
    void Blank();
    // A stand-in for the picture whose load runs now (its thumbnail, say): shown at once, fitted
    // as a picture of originalSize would be (unknown: as large as the view), until the load's
    // picture is in place. Ignored when no load runs.
    void ShowStandIn(const QImage& image, QSize originalSize);
    bool ShowingStandIn() const;
    // The picture changed: source 0 is a new picture (the automatic fit resumes).
    void ImageChange(int source);
    // Turns or flips what is shown, never the file: done on a loader thread as a load would be,
    // and kept while the same picture is loaded again (in full, say) until another picture is
    // loaded. False while a load runs, an animation plays or no picture is shown.
    bool Turn(TOVViewTurn turn);
    // The picture on screen read again as it was (its turn kept); false when there is none to
    // read again or a load runs.
    bool Reload();
    // The view's own turn on top of the picture as read, as an EXIF orientation code (1: none).
    int ViewOrientation() const { return turn_.load(); }
    // Whether a picture of its own (not the blank background nor a stand-in) is shown whole.
    bool ShowsPicture() const;
    // The picture as shown (turned, at the size it was loaded), for the clipboard; null while
    // ShowsPicture() is false.
    QImage PictureImage() const;
    void Update() override;

    int XScr2Bmp(int x) const { return geometry_.XScr2Bmp(x); }
    int YScr2Bmp(int y) const { return geometry_.YScr2Bmp(y); }
    int XBmp2Scr(int x) const { return geometry_.XBmp2Scr(x); }
    int YBmp2Scr(int y) const { return geometry_.YBmp2Scr(y); }
    const TOVViewGeometry& Geometry() const { return geometry_; }
    // The back buffer as last painted (for tests and screenshots).
    const QImage& BackBuffer() const { return backBuffer_; }
    void Paint();

    std::function<void(TOvantaView& sender, int change)> OnViewChange;
    std::function<void(TOvantaView& sender, double& newZoom)> OnZoomIn, OnZoomOut;
    std::function<void(TOvantaView& sender, int source)> OnImageChangeEx;
    std::function<void(TOvantaIO& sender)> OnImageLoaded;
    std::function<void(TOvantaIO& sender, TOVIOWorkType work)> OnIONotify;
    std::function<void(TOvantaView& sender, int percent)> OnProgress;
    std::function<void(TOvantaIO& sender)> OnFinishWork;
    std::function<void(TOvantaView& sender)> OnDblClick;

    // The overlay buttons (created on first use).
    TOVButtonInteraction& ButtonInteraction();
    TOVVButtons ShowButtons() const { return buttons_ ? buttons_->Buttons : 0; }
    void SetShowButtons(TOVVButtons value);
    bool EnableInteractionHints = true;
    void ShowInteractionHint(int operation, const std::string& text, int x, int y, const std::string& templ, bool centred);
    void HideInteractionHint();
    const std::string& InteractionHintText() const { return hint_.text; }
    QPoint InteractionHintPoint() const { return {hint_.x, hint_.y}; }
    TOVVButtonClickEvent OnButtonClick;
    TOVVButtonStateEvent OnButtonState;
    std::function<void(TOvantaView& sender, int operation, std::string& text, int& x, int& y)> OnInteractionHint;
    std::function<void(TOvantaView& sender, int destination, const std::string& fileName, int& newIndex)> OnImageSeek;

    // The I/O object's side (IOVIOViewLink).
    TOVBitmap* IOBitmap() override { return &bitmap_; }
    TColor IOBackground() override { return Background(); }
    bool IOAsyncLoading() override { return AsyncLoading(); }
    void IOWaitForOwnLoading() override;
    bool IORunInLoaderThread(std::function<void()> job, bool repeatable) override;
    void IOWork(TOVIOWorkType kind, bool queued) override;
    void IOProgress(int percent) override;
    void IOFinishWork() override;
    void IOUpdate(bool queued) override;
    void IOImageSeek(int destination, const std::string& fileName, int& newIndex) override {
        if (OnImageSeek) OnImageSeek(*this, destination, fileName, newIndex);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void DoMouseWheel(int direction, QPoint pos, Qt::KeyboardModifiers modifiers) override;

private:
    void SyncGeometryInputs();
    // The picture's size as last seen with no loader running: what zooming, scrolling and the
    // buttons work with while a loader replaces the picture.
    void NoteImageSize();
    void UpdateScrollBars();
    void ScrollBarMoved();
    void ApplyZoom(double zoom);
    void ViewChange(int change);
    void ArmDelayedFilter();
    void DrawLayers();
    void DrawImagePart(const TOVPlacement& p, TResampleFilter filter);
    void DoIONotify(TOVIOWorkType kind);
    // The picture in bitmap_ is complete: its reduced copies are made here (a loader thread)
    // and it is put in place on the GUI thread.
    void PublishPicture(bool queued);
    void FinishWork(bool failed = false, uint64_t request = 0);
    void AskPasswordAndReload(uint64_t failedRequest);
    void JoinFinishedLoaders(bool all);
    void LoaderEnded();
    // Stops a running load (its reader stops at its next check) and waits for it.
    void AbortLoading();
    void PictureInPlace(std::shared_ptr<const TOVDisplayLevels> levels, uint64_t request, double reduction);
    // The picture on screen is reduced and the zoom asked for goes past it: it is loaded in full,
    // and shown at that zoom around the same centre. False when it cannot be loaded again.
    bool LoadInFull(double zoom);
    // The last load's job run again: in full, or reduced for the area as it is now.
    bool LoadAgain(bool inFull);
    void RestoreZoomAfterFullLoad();
    // The picture on screen is no reduced load any more (replaced or changed from outside).
    void ForgetReducedLoad();
    void NotifyImageChange(int source);
    void ShowAnimationFrame(const TOVAnimationFrame& frame);
    void StartAnimation();
    void PaintHint(QPainter& painter) const;

    TOVBitmap bitmap_;
    std::unique_ptr<TOvantaIO> io_;
    std::atomic<int> turn_{1};  // read by the loader thread as it puts a picture in place
    bool reloadingSamePicture_ = false;
    bool blank_ = true;
    void ClearPicture();
    std::atomic<uint64_t> loadRequests_{0};  // loads asked for from the GUI thread
    TOVViewGeometry geometry_;
    int imageWidth_ = 0, imageHeight_ = 0;
    TResampleFilter zoomFilter_ = rfNone;
    bool fitSuspended_ = false;
    bool asyncLoading_ = false;
    bool inUpdate_ = false;
    bool updatingBars_ = false;
    double hbarFactor_ = 1, vbarFactor_ = 1;
    QImage backBuffer_;
    bool dirty_ = true;
    int delayedFilterTicks_ = 0;
    bool pressFilterOff_ = false;
    QTimer timer_;  // 210 ms: the delayed zoom filter
    QPoint dragStart_;
    int dragViewX_ = 0, dragViewY_ = 0;
    bool dragging_ = false;
    struct TLoader {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TLoader> loaders_;
    // What was asked while a load ran: done when it has ended.
    bool updateDeferred_ = false, paintDeferred_ = false;
    struct TStandIn {
        QImage image;
        QSize original;
        uint64_t request = 0;  // the load it stands in for
    } standIn_;
    void DrawStandIn();
    // Reduced copies of the picture for painting it small (null: it is painted from itself).
    std::shared_ptr<const TOVDisplayLevels> levels_;
    std::unique_ptr<TOVAnimationPlayer> player_;
    std::unique_ptr<TOVButtonInteraction> buttons_;
    struct THint {
        std::string text, templ;
        int x = 0, y = 0, operation = 0;
        bool centred = false;
    } hint_;
    // Reduced loads: the last load's job (to run again in full), whether the next runs in full,
    // and the zoom and centre (fractions of the picture) to show the full picture at.
    std::function<void()> lastJob_;
    double reduction_ = 1;
    bool fullLoadNext_ = false, fullLoadRunning_ = false, areaReloadPosted_ = false;
    double fullZoom_ = 0, fullCentreX_ = 0.5, fullCentreY_ = 0.5;
    // The archive password generation a load started under, for asking once when it fails.
    std::string loadingName_;
};
