/*
 * Loads pictures into a target bitmap, either its own or the attached view's, choosing by file
 * type among built-in readers, external read procedures and the archive loader. Each load is
 * bracketed by BeginWork and EndWork, which tell the view or the OnProgress and OnFinishWork
 * callbacks, while a TOnException guard ends the work when a reader raises. With AsyncMode and a
 * view, a load is handed to a view-run loader thread wrapped by OnLoaderThread, and loader thread
 * ids are tracked under a mutex so waits and aborts can find them. State shared by all loads:
 * params_, lastError_, lastSource_, aborting_ and the work counters.
 */
#include "image/ovanta_io.h"

#include <algorithm>
#include <cstring>

#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/buffered_read_stream.h"
#include "image/file_types.h"
#include "image/frame_suffix.h"
#include "image/format_detection.h"
#include "image/resample.h"
#include "image/scope_guards.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"
#include "platform/start_trace.h"

namespace {

// A stream header is an eight-byte zero-padded tag and a four-byte little-endian length; after the
// read the stream is set to the header start plus 12 plus that length.
constexpr int kStreamHeaderSize = 12;
constexpr int kUnexpectedWorkKind = 11021;

// The tag a stream header carries for a kind.
std::string StreamTag(TFileType type) {
    switch (type) {
    case ftJPEG: return "JFIF";
    case ftGIF: return "GIF";
    case ftPCX: return "PCX2";
    case ftTIFF: return "TIFF";
    case ftBMP: return "BMP";
    case ftPNG: return "PNG";
    default: {
        const TOVFileFormatInfo* info = FormatInfoOfType(type);
        // Kinds without a fixed tag use their first listed extension, cut to the eight bytes of
        // the tag field.
        const std::string first = info ? ov::SplitText(info->Extensions, ';').front() : std::string();
        return first.substr(0, 8);
    }
    }
}

bool LeadsIntoArchive(const std::string& path) {
    const auto archives = ArchiveEntrySource();
    std::string archive, inner;
    // A bare archive, or its root "/", does not count; only a path naming something inside it.
    return archives && archives->SplitPath(path, archive, inner) && !inner.empty() && inner != "/";
}

bool IsVideoName(const std::string& name) { return NameMatchesPatterns(name, "*.MPEG;*.MPG;*.MP4;*.MKV;*.WMV"); }

}  // namespace

TOvantaIO::TOvantaIO() : ownBitmap_(std::make_unique<TOVBitmap>()), target_(ownBitmap_.get()) {}

TOvantaIO::~TOvantaIO() { WaitForLoaderThreads(true); }

// A given bitmap stays owned by the caller and the own bitmap is freed; null makes a fresh own
// bitmap the target.
void TOvantaIO::SetBitmap(TOVBitmap* bitmap) {
    if (bitmap) {
        ownBitmap_.reset();
        target_ = bitmap;
    } else {
        ownBitmap_ = std::make_unique<TOVBitmap>();
        target_ = ownBitmap_.get();
    }
}

void TOvantaIO::SetAttachedView(IOVIOViewLink* view) {
    if (view == view_) return;
    if (!view) {
        view_ = nullptr;
        SetBitmap(nullptr);
        return;
    }
    // A multi-image view is refused with no change, and one without a bitmap raises before any
    // state changes.
    if (view->IOIsMultiImage()) return;
    TOVBitmap* bitmap = view->IOBitmap();
    if (!bitmap) throw EOVException("OVBitmap invalid!");
    view_ = view;
    SetBitmap(bitmap);
}

TColor TOvantaIO::Background() const { return view_ ? view_->IOBackground() : 0; }

// --- loader threads ---

void TOvantaIO::RegisterLoaderThread(std::thread::id id) {
    std::lock_guard lock(threadsLock_);
    threads_.push_back(id);
}

void TOvantaIO::UnregisterLoaderThread(std::thread::id id) {
    std::lock_guard lock(threadsLock_);
    auto it = std::find(threads_.begin(), threads_.end(), id);
    if (it != threads_.end()) threads_.erase(it);
    // Duplicate ids are allowed and each unregister removes one; waiters in WaitForLoaderThreads
    // wake when the list empties.
    if (threads_.empty()) threadsEmpty_.notify_all();
}

bool TOvantaIO::InsideLoaderThread() const {
    std::lock_guard lock(threadsLock_);
    return std::find(threads_.begin(), threads_.end(), std::this_thread::get_id()) != threads_.end();
}

int TOvantaIO::RunningLoaderThreads() const {
    std::lock_guard lock(threadsLock_);
    return int(threads_.size());
}

void TOvantaIO::WaitForLoaderThreads(bool abort) {
    std::unique_lock lock(threadsLock_);
    if (threads_.empty()) return;
    // aborting_ reaches readers through the progress record's AbortingFlag, asking running loads
    // to stop; the wait returns only when every loader thread has unregistered.
    if (abort) aborting_ = true;
    threadsEmpty_.wait(lock, [this] { return threads_.empty(); });
}

// --- work and progress ---

void TOvantaIO::DoProgress(int percent) {
    // Progress from a loader thread goes to the view; any other goes to OnProgress.
    if (view_ && InsideLoaderThread()) {
        view_->IOProgress(percent);
        return;
    }
    if (OnProgress) OnProgress(*this, percent);
}

TProgressRec TOvantaIO::MakeProgressRec() {
    TProgressRec rec;
    rec.Callback = [this](int percent) { DoProgress(percent); };
    rec.Sender = this;
    // The record points into this object, so it must not outlive it.
    rec.AbortingFlag = &aborting_;
    rec.Error = &lastError_;
    return rec;
}

void TOvantaIO::BeginWork(TOVIOWorkType kind) {
    // Only the four "before" kinds open work.
    if (kind != ovftBeforeLoad && kind != ovftBeforeSave && kind != ovftBeforeAcquire && kind != ovftBeforeOther)
        throw EOVException(ov::FormatText("Unexpected Error (#%d)", kUnexpectedWorkKind));
    // The item of an archive is loaded inside the archive's own piece of work.
    if (insideArchive_) return;
    busy_ = true;
    workKind_ = kind;
    if (view_) view_->IOWork(kind, InsideLoaderThread());
}

void TOvantaIO::EndWork(TOVIOWorkType kind) {
    if (insideArchive_) return;
    // Work ending on a loader thread is reported to the view as queued and finished through
    // IOFinishWork; elsewhere OnFinishWork fires. workEnds_ counts every end so OnLoaderThread can
    // tell whether one happened.
    const bool queued = InsideLoaderThread();
    if (view_) view_->IOWork(kind, queued);
    DoProgress(100);
    if (view_ && queued) view_->IOFinishWork();
    else FireFinishWork();
    busy_ = false;
    ++workEnds_;
}

// A load handed to a loader thread: whatever it raises ends it as failed with that reason, and
// the view hears the end of its work once, whether it raised before its work began or after.
std::function<void()> TOvantaIO::OnLoaderThread(std::function<void()> load) {
    return [this, load = std::move(load)] {
        const uint64_t endsBefore = workEnds_;
        TOVError failure;
        try {
            load();
            return;
        } catch (const std::exception& error) {
            failure = TOVError::From(error);
        } catch (...) {
            failure = {TOVErrorKind::Damaged, "The picture could not be read"};
        }
        NoteFailure(failure);
        // A load that raised after BeginWork has already ended through its guard and raised
        // workEnds_; one that raised earlier ends here.
        if (workEnds_ == endsBefore) EndAborted();
    };
}

int TOvantaIO::Seek(TOVIOSeekDestination destination, const std::string& fileName) {
    const int current = params_.ImageIndex, count = params_.ImageCount;
    if (count <= 0) return -1;  // an empty list: never an index of -1
    int index = 0;
    switch (destination) {
    case ovioSeekFirst: index = 0; break;
    case ovioSeekPrior: index = std::max(0, current - 1); break;
    // With 5 images at index 4, Next stays at 4; with no file name given that equals the current
    // index and returns 4 without reloading, though the view has already been told.
    case ovioSeekNext: index = std::min(count - 1, current + 1); break;
    case ovioSeekLast: index = count - 1; break;
    }
    const std::string name = fileName.empty() ? params_.FileName : fileName;
    if (view_) view_->IOImageSeek(destination, name, index);
    if (fileName.empty() && index == current) return index;
    if (index < 0 || name.empty()) return -1;
    params_.ImageIndex = index;
    // Otherwise the name is loaded by extension with fallback to content, and a failed load
    // returns -1.
    return LoadFromFileByExt(name, true) ? index : -1;
}

void TOvantaIO::FireFinishWork() {
    if (OnFinishWork) OnFinishWork(*this);
}

void TOvantaIO::EndFailedWork() {
    // Setting aborting_ makes the running load report false.
    aborting_ = true;
    EndWork(ovftAfterLoad);
}

bool TOvantaIO::EndAborted() {
    aborting_ = true;
    EndWork(ovftAborted);
    // Returns false so a failing path can return EndAborted() directly.
    return false;
}

bool TOvantaIO::CheckTarget() {
    // On the GUI thread a load first waits for the view's own load; then the view's bitmap and the
    // target must exist, or EOVException is raised.
    if (view_ && !InsideLoaderThread()) view_->IOWaitForOwnLoading();
    if (view_ && !view_->IOBitmap()) throw EOVException("Active layer does not contain a bitmap");
    if (!target_) throw EOVException("Bitmap is not valid");
    return true;
}

void TOvantaIO::UpdateView() {
    if (view_) view_->IOUpdate(InsideLoaderThread());
}

void TOvantaIO::ApplyDefaultDpi() {
    // Resolutions below 2 count as unset and take the global default.
    if (params_.DpiX < 2) params_.DpiX = GlobalSettings().DefaultDpiX();
    if (params_.DpiY < 2) params_.DpiY = GlobalSettings().DefaultDpiY();
}

void TOvantaIO::ApplyAutoAdjustDPI() {
    if (!AutoAdjustDPI) return;
    TIOParams& p = params_;
    // Only unequal positive resolutions on a non-empty target are adjusted.
    if (p.DpiX == p.DpiY || p.DpiX <= 0 || p.DpiY <= 0 || target_->IsEmpty() || p.Width() <= 0 || p.Height() <= 0)
        return;
    int width = p.Width(), height = p.Height();
    // The axis with fewer pixels is rescaled to the other axis's resolution: 1000x600 at 200x100
    // dpi gives height 600/100*200 = 1200, both resolutions 200, and a 1000x1200 target.
    if (height < width) {
        height = int(double(height) / p.DpiY * p.DpiX);
        p.DpiY = p.DpiX;
    } else {
        width = int(double(width) / p.DpiX * p.DpiY);
        p.DpiX = p.DpiY;
    }
    if (width <= 0 || height <= 0) return;
    p.SetWidth(width);
    p.SetHeight(height);

    // The alpha channel is taken off before reallocating and stretched on its own to the new size
    // as 8-bit gray; source is an in-memory copy because target_ is reallocated over the pixels it
    // held.
    std::unique_ptr<TOVBitmap> alpha = target_->DetachAlphaChannel();
    TOVBitmap source;
    source.SetLocation(ovMemory);
    source.Assign(*target_);
    if (FilteredAdjustDPI) {
        // The filtered path resamples as 24-bit RGB, so the target comes out 24-bit; Stretch keeps
        // the source's pixel format.
        if (source.PixelFormat() != ov24RGB) source.SetPixelFormat(ov24RGB);
        if (target_->Allocate(width, height, ov24RGB)) Resample(source, *target_, GlobalSettings().DefaultResampleFilter());
    } else if (target_->Allocate(width, height, source.PixelFormat())) {
        Stretch(source, *target_);
    }
    if (alpha) {
        TOVBitmap stretched;
        if (stretched.Allocate(width, height, ov8g)) Stretch(*alpha, stretched);
        auto fresh = std::make_unique<TOVBitmap>();
        fresh->Assign(stretched);
        target_->SetAlphaChannel(std::move(fresh));
    }
}

// --- the frame of a built-in load ---

bool TOvantaIO::LoadBuiltIn(TOVStream* stream, const std::string& fileName, TFileType fileType) {
    CheckTarget();
    // An archive entry is decoded in the thread that extracted it: its stream lives there. A
    // loader thread never reads AsyncMode (the GUI thread may be restoring it).
    if (!InsideLoaderThread() && AsyncMode && !insideArchive_ && view_) {
        // When the view declines the hand-off, the load goes on here in the calling thread.
        TOVStream* s = stream;
        // Its outcome reaches the view with the end of its work.
        if (view_->IORunInLoaderThread(OnLoaderThread([this, s, fileName, fileType] { (void)LoadBuiltIn(s, fileName, fileType); }),
                                       s == nullptr))
            return true;
    }

    std::unique_ptr<TOVFileStream> file;
    std::unique_ptr<TOVBufferedReadStream> buffered;
    if (!stream) {
        aborting_ = true;  // an open that raises counts as a failure where it is caught
        file = std::make_unique<TOVFileStream>(fileName, TFileOpenMode::fmOpenRead);
        aborting_ = AbortRequested();
        buffered = std::make_unique<TOVBufferedReadStream>(*file);
        stream = buffered.get();
    }

    // Reset after the open, which left it set.
    aborting_ = AbortRequested();
    ClearLastError();
    TProgressRec progress = MakeProgressRec();
    BeginWork(ovftBeforeLoad);
    // Created after BeginWork so that a raise anywhere below ends that work once through
    // EndFailedWork.
    TOnException endWork([this] { EndFailedWork(); });
    params_.ResetInfo(0);
    params_.FileType = fileType;

    int64_t headerStart = -1;
    uint32_t headerLength = 0;
    // Headers are looked for only on streams from the caller, never on a file this method opened
    // itself.
    if (file == nullptr && StreamHeaders) {
        headerStart = stream->Position();
        uint8_t header[kStreamHeaderSize] = {};
        const bool read = stream->ReadExact(header, kStreamHeaderSize);
        // The tag is the header's bytes up to the first zero within eight: "PNG" padded with zeros
        // and length bytes 10 00 00 00 give tag "PNG" and length 16.
        const std::string tag(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 8));
        if (read && !tag.empty() && tag == StreamTag(fileType)) {
            headerLength = uint32_t(header[8]) | uint32_t(header[9]) << 8 | uint32_t(header[10]) << 16 |
                           uint32_t(header[11]) << 24;
        } else {
            // Without a matching tag the twelve bytes are given back to the reader.
            stream->Seek(headerStart, TSeekOrigin::soBeginning);
            headerStart = -1;
        }
    }

    // Removed first so that a reader setting no alpha leaves none from an earlier picture.
    target_->RemoveAlphaChannel();
    TOVFileFormatInfo* info = FormatInfoOfType(fileType);
    const int64_t pictureStart = stream->Position();
    if (info && info->ReadProc) info->ReadProc(*stream, *target_, params_, false, progress);
    else progress.Fail(ov::FormatText("No reader for file type %d", fileType));
    if (OnPictureDecoded && !aborting_ && pictureStart >= 0) {
        const int64_t end = stream->Position();
        // The callback reads the picture's bytes from their start; afterwards the stream returns
        // to where the reader stopped. Archive items pass an empty name.
        stream->Seek(pictureStart, TSeekOrigin::soBeginning);
        OnPictureDecoded(*stream, insideArchive_ ? std::string() : fileName, params_);
        stream->Seek(end, TSeekOrigin::soBeginning);
    }

    ApplyDefaultDpi();
    // Skips past the header's data whatever the reader consumed.
    if (headerStart >= 0) stream->Seek(headerStart + kStreamHeaderSize + int64_t(headerLength), TSeekOrigin::soBeginning);
    ApplyAutoAdjustDPI();
    params_.FileName = fileName;
    params_.FileType = fileType;
    UpdateView();
    EndWork(ovftAfterLoad);
    // False when aborting_ was set during the load.
    return !aborting_;
}

bool TOvantaIO::LoadWithReadProc(const std::string& fileName, TOVFileFormatInfo& info) {
    ClearLastError();
    params_.ResetInfo(0);
    params_.FileName.clear();
    params_.FileType = 0;
    TProgressRec progress = MakeProgressRec();
    CheckTarget();
    BeginWork(ovftBeforeLoad);
    TOnException endWork([this] { EndFailedWork(); });
    // Opened after the guard, so a failed open ends the work begun above.
    TOVFileStream file(fileName, TFileOpenMode::fmOpenRead);
    params_.FileName = fileName;
    params_.FileType = info.FileType;
    aborting_ = AbortRequested();
    info.ReadProc(file, *target_, params_, false, progress);
    ApplyAutoAdjustDPI();
    UpdateView();
    EndWork(ovftAfterLoad);
    return !aborting_;
}

// --- dispatch ---

bool TOvantaIO::DispatchFile(const std::string& fileName, TFileType fileType) {
    if (fileType == ftZIP) return DispatchArchiveItem(TOVPictureSource::OfFile(fileName));
    TOVFileFormatInfo* info = FormatInfoOfType(fileType);
    if (info && info->Internal) return LoadBuiltIn(nullptr, fileName, fileType);
    if (info && info->ReadProc) return LoadWithReadProc(fileName, *info);
    // An unknown kind ends as aborted without its work having begun.
    return EndAborted();
}

bool TOvantaIO::DispatchArchiveItem(const TOVPictureSource& source) {
    // With asynchronous loading an archive entry loads on a loader thread too, extraction and
    // decode together: a large picture decoded on the GUI thread would freeze the window.
    if (!InsideLoaderThread() && AsyncMode && view_ && !insideArchive_) {
        CheckTarget();
        // Its outcome reaches the view with the end of its work.
        if (view_->IORunInLoaderThread(OnLoaderThread([this, source] { (void)LoadArchiveImage(nullptr, source); }), true))
            return true;
    }
    // Also reached when the view declines the hand-off.
    return LoadArchiveImage(nullptr, source);
}

bool TOvantaIO::DispatchStream(TOVStream& stream, TFileType fileType) {
    if (fileType == ftZIP) {
        if (insideArchive_) {
            // A zip stream met while an archive is being read is refused with this error.
            lastError_ = {TOVErrorKind::Unsupported, "An archive inside an archive is not opened"};
            return EndAborted();
        }
        return LoadArchiveImage(&stream, {});
    }
    TOVFileFormatInfo* info = FormatInfoOfType(fileType);
    if (info && info->ReadProc) return LoadBuiltIn(&stream, "", fileType);
    return EndAborted();
}

bool TOvantaIO::LoadFrom(const TOVPictureSource& source, TFileType fileType) {
    // Plain files go through LoadFile or LoadFileAs; only archive items continue here.
    if (!source.IsArchiveItem()) return fileType ? LoadFileAs(source.File, fileType, source.Picture) : LoadFile(source.File, source.Picture);
    if (!target_) return false;
    // A running load into the view ends before this one touches any state.
    if (view_ && !InsideLoaderThread()) view_->IOWaitForOwnLoading();
    lastSource_ = source;
    ClearLastError();
    PageInItem = source.Picture;
    params_.ImageIndex = source.Item;
    CheckTarget();
    // For a view that loads asynchronously, running loader loads are aborted and awaited, and
    // AsyncMode is forced true until this call returns, when TRestore puts it back.
    const bool viewAsync = view_ && view_->IOAsyncLoading() && !InsideLoaderThread();
    if (viewAsync) WaitForLoaderThreads(true);
    TRestore<bool> async(AsyncMode, viewAsync ? true : AsyncMode);
    return DispatchArchiveItem(source);
}

bool TOvantaIO::LoadFromFile(const std::string& fileName) {
    // "name::N" names picture (or item) N; a "::" elsewhere in a name is part of the name.
    return LoadFile(WithoutFrameSuffix(fileName), FrameSuffix(fileName));
}

// picture: the page, frame or item to load; -1 keeps the one set in the parameters.
bool TOvantaIO::LoadFile(const std::string& fileName, int32_t picture) {
    // Whether the name is or leads into an archive is decided from the name, before any look at
    // the content: a stored zip begins with its first item's bytes.
    std::string archive, inner;
    if (const auto archives = ArchiveEntrySource(); archives && archives->SplitPath(fileName, archive, inner))
        return LoadFileAs(fileName, ftZIP, picture);
    // Other names have their kind detected from the file.
    return LoadFileAs(fileName, DetectFileFormat(fileName, 2), picture);
}

bool TOvantaIO::LoadFromFileAs(const std::string& fileName, TFileType fileType) {
    return LoadFileAs(WithoutFrameSuffix(fileName), fileType, FrameSuffix(fileName));
}

bool TOvantaIO::LoadFileAs(const std::string& fileName, TFileType fileType, int32_t picture) {
    if (!target_) return false;
    // A running load into the view ends before this one touches any state.
    if (view_ && !InsideLoaderThread()) view_->IOWaitForOwnLoading();
    // A negative picture keeps the index already set.
    if (picture >= 0) params_.ImageIndex = picture;
    lastSource_ = TOVPictureSource::OfFile(fileName, params_.ImageIndex);
    ClearLastError();
    // An item inside an archive is always read by the archive loader, whatever kind was asked
    // for: only that loader can reach it, and it decodes in the calling thread.
    if (fileType != ftZIP && LeadsIntoArchive(fileName)) fileType = ftZIP;
    if (fileType == 0) fileType = DetectFileFormat(fileName, 0);
    if (fileType == 0) {
        // The error tells a missing file apart from an unrecognised one.
        lastError_ = FileExists(fileName) ? TOVError(TOVErrorKind::Unsupported, "Unknown file format")
                                        : TOVError(TOVErrorKind::InputOutput, "File not found");
        return EndAborted();
    }
    // Layer files skip the target check.
    if (fileType != ftLYR) CheckTarget();
    // No video decoding on this platform: video kinds end as aborted.
    if (fileType == ftAVI || (IsVideoName(fileName) && !FormatInfoOfExt(ov::ExtractFileExt(fileName)))) {
        // The recorded type is WMV for ".wmv", AVI when AVI was asked for, and MPEG for the other
        // video names.
        params_.FileType = ov::SameTextAscii(ov::ExtractFileExt(fileName), ".wmv") ? ftWMV : fileType == ftAVI ? ftAVI : ftMPEG;
        lastError_ = {TOVErrorKind::Unsupported, "Videos cannot be loaded"};
        return EndAborted();
    }
    bool asyncMode = AsyncMode;
    const bool viewAsync = view_ && view_->IOAsyncLoading() && !InsideLoaderThread();
    if (viewAsync) WaitForLoaderThreads(true);
    TRestore<bool> async(AsyncMode, viewAsync ? true : asyncMode);
    return DispatchFile(fileName, fileType);
}

bool TOvantaIO::LoadFromFileByExt(const std::string& fileName, bool fallBackToContent) {
    TFileType byExt = FileTypeOfExt(ov::ExtractFileExt(fileName));
    // ".avi" is given the AVI kind whatever the extension table says.
    if (ov::SameTextAscii(ov::ExtractFileExt(fileName), ".avi")) byExt = ftAVI;
    // A PNG saved as .jpg fails as JPEG and, with fallback, loads as PNG; when content gives the
    // extension's kind again, no second try is made and the result is false.
    if (byExt != 0 && LoadFromFileAs(fileName, byExt)) return true;
    if (byExt != 0 && !fallBackToContent) return false;
    const TFileType byContent = DetectFileFormat(fileName, 0);
    if (byContent != 0 && byContent != byExt) return LoadFromFileAs(fileName, byContent);
    if (byExt == 0) {
        lastError_ = {TOVErrorKind::Unsupported, "Unknown file format"};
        return EndAborted();
    }
    return false;
}

bool TOvantaIO::LoadFromStream(TOVStream& stream, TFileType fileType) {
    if (!target_) return false;
    lastSource_ = {};  // bytes in memory: no place to read them again from
    ClearLastError();
    return LoadStreamAs(stream, fileType);
}

bool TOvantaIO::LoadStreamAs(TOVStream& stream, TFileType fileType) {
    // A zero kind is detected from the stream's bytes.
    if (fileType == 0) fileType = DetectStreamFormat(stream);
    if (fileType == 0) {
        lastError_ = {TOVErrorKind::Unsupported, "Unknown file format"};
        return EndAborted();
    }
    return DispatchStream(stream, fileType);
}

bool TOvantaIO::LoadFromFileFormat(const std::string& fileName, TFileType fileType) {
    // Loads with the given kind, without detection or the checks of LoadFileAs.
    return fileType == ftZIP ? LoadArchiveImage(nullptr, TOVPictureSource::OfFile(fileName)) : LoadBuiltIn(nullptr, fileName, fileType);
}
bool TOvantaIO::LoadFromStreamFormat(TOVStream& stream, TFileType fileType) { return DispatchStream(stream, fileType); }
bool TOvantaIO::LoadFromFileJpeg(const std::string& fileName) { return LoadFromFileFormat(fileName, ftJPEG); }
bool TOvantaIO::LoadFromStreamJpeg(TOVStream& stream) { return LoadFromStreamFormat(stream, ftJPEG); }
bool TOvantaIO::LoadFromFileBMP(const std::string& fileName) { return LoadFromFileFormat(fileName, ftBMP); }
bool TOvantaIO::LoadFromStreamBMP(TOVStream& stream) { return LoadFromStreamFormat(stream, ftBMP); }
bool TOvantaIO::LoadFromFileGIF(const std::string& fileName) { return LoadFromFileFormat(fileName, ftGIF); }
bool TOvantaIO::LoadFromStreamGIF(TOVStream& stream) { return LoadFromStreamFormat(stream, ftGIF); }
bool TOvantaIO::LoadFromFilePNG(const std::string& fileName) { return LoadFromFileFormat(fileName, ftPNG); }
bool TOvantaIO::LoadFromStreamPNG(TOVStream& stream) { return LoadFromStreamFormat(stream, ftPNG); }
bool TOvantaIO::LoadFromFileZIP(const std::string& fileName) { return LoadArchiveImage(nullptr, TOVPictureSource::OfFile(fileName)); }
bool TOvantaIO::LoadFromStreamZIP(TOVStream& stream) {
    // Refused inside an archive like DispatchStream's nested zip, but without setting lastError_.
    if (insideArchive_) return EndAborted();
    return LoadArchiveImage(&stream, {});
}
