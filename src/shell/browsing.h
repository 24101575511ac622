#pragma once
// TOVBrowsing: the browsing controller of one thumbnail view. It fills the view from an archive's
// catalogue (archive_fill.cpp) or from a folder on disk listed on a worker (folder_fill.cpp), and
// owns the view's extraction object (TOvantaMIO). It changes the view only through the view's
// public interface. The view owns it once attached (TOVBrowsing::Of) and keeps its own fill
// operations as a front over it; the main window and the tests drive it. GUI thread.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "mview/browsing_front.h"
#include "mview/ovanta_mview.h"
#include "shell/folder_fill.h"
#include "shell/ovanta_mio.h"

class TOVBrowsing : public QObject, public TOVMBrowsingFront {
    Q_OBJECT
public:
    // The view's browsing controller, made and attached on first request.
    static TOVBrowsing& Of(TOvantaMView& view);
    ~TOVBrowsing() override;

    TOvantaMView& View() const { return view_; }

    using TOVMBrowsingFront::FillFromArchive;
    // The fill routine with its three extra inputs: a name pattern, excluded extensions, a limit.
    void FillFromArchiveEx(const std::string& path, const std::string& innerFolder, bool includeAll, bool includeVideos,
                           const std::string& inclusions, const std::string& exclusions, const std::string& pattern,
                           int maxCount, bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                           TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind,
                           bool showFolders) override;
    // Lists a folder on disk into the view (see TOVCustomMView::FillFromFolder).
    void FillFromFolder(const std::string& folder, bool showHidden, TOVOvantaMViewDefaultText topKind,
                        TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind) override;
    bool FolderListingRunning() const override { return folderFill_.Running(); }
    void StopListing() override { folderFill_.Stop(); }
    // The extraction object, attached to the view, made on first request.
    TOvantaMIO& MIO() override;

private:
    explicit TOVBrowsing(TOvantaMView& view) : view_(view) {}
    // A folder listing's batches and its end, on the GUI thread.
    void TakeFolderBatch(uint64_t generation, std::vector<TOVFolderItem>& items);
    void EndFolderListing(uint64_t generation, const std::string& error);

    TOvantaMView& view_;
    std::unique_ptr<TOvantaMIO> mio_;
    TOVFolderFill folderFill_;
};
