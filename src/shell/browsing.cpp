#include "shell/browsing.h"

TOVBrowsing& TOVBrowsing::Of(TOvantaMView& view) {
    if (auto* attached = dynamic_cast<TOVBrowsing*>(view.BrowsingFront())) return *attached;
    std::unique_ptr<TOVBrowsing> browsing(new TOVBrowsing(view));
    TOVBrowsing& made = *browsing;
    view.AttachBrowsing(std::move(browsing));
    return made;
}

TOVBrowsing::~TOVBrowsing() {
    // Folder listings post to this object: their workers are joined before it goes.
    folderFill_.StopAndJoin();
}

TOvantaMIO& TOVBrowsing::MIO() {
    if (!mio_) mio_ = std::make_unique<TOvantaMIO>(&view_);
    return *mio_;
}
