#pragma once
// TOVMDisplayCopies: the thumbnail view's display cache "ICACHE": one copy per cell at the size it
// is drawn, made from the entry's stored picture or handed over by the engine already fitted,
// and dropped, least recently drawn first, beyond a byte limit. Knows which record each copy
// belongs to (records never move in memory while they live). GUI thread.
#include <QImage>
#include <QSize>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/resample_filter.h"
#include "mview/image_info.h"
#include "mview/virtual_image_list.h"

// How copies are made: the filter that scales them, whether they keep their alpha channel,
// whether small pictures are stretched to their box.
struct TOVMCopyLook {
    TResampleFilter Filter = rfNone;
    bool Alpha = true;
    bool Stretch = false;
};

class TOVMDisplayCopies {
public:
    TOVMDisplayCopies();
    ~TOVMDisplayCopies();

    TOVVirtualImageList& Cache() const { return *cache_; }
    // The copy kept for the entry; null when it has none (a lost one is forgotten).
    QImage Kept(TOVImageInfo& entry);
    // The kept copy, else one made now from the entry's picture in store, fitted to box. made
    // says that it was made now.
    QImage For(TOVImageInfo& entry, TOVVirtualImageList& store, QSize box, const TOVMCopyLook& look, bool* made = nullptr);
    // A picture that arrived: its copy for box. display, when it has that size already (the
    // engine converted it on a worker), is taken as it is.
    void StoreFitted(TOVImageInfo& entry, const TOVBitmap& picture, const QImage& display, QSize box,
                     const TOVMCopyLook& look);
    // A copy made elsewhere, kept as the entry's.
    void Store(TOVImageInfo& entry, const QImage& copy);
    void Drop(TOVImageInfo& entry);
    // Every copy goes; the records given forget theirs.
    void Clear(const std::vector<std::unique_ptr<TOVImageInfo>>& records);
    // Beyond limit bytes, drops the least recently drawn copies, down to three quarters of it,
    // except those keep() holds on to (cells near the screen).
    void Trim(int64_t limit, const std::function<bool(const TOVImageInfo& entry)>& keep);

private:
    std::unique_ptr<TOVVirtualImageList> cache_;
    std::unordered_map<TOVStoreHandle, TOVImageInfo*> owners_;
};
