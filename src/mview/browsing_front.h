#pragma once
// TOVMBrowsingFront: what the thumbnail view hands its fills and its I/O object to. The browsing
// controller (shell/browsing.h) implements it and is owned by the view once attached, so that
// the view's own fill operations stay a thin front and the view never depends on the archive
// fills, the folder listings or the extraction. GUI thread.
#include <cstdint>
#include <string>

#include "mview/mview_texts.h"

class TOvantaMIO;

enum TOVFolderFileTypes : uint8_t { ovfAllImages, ovfAllImagesAndVideos, ovfAllFiles, ovfCustom };

class TOVMBrowsingFront {
public:
    virtual ~TOVMBrowsingFront() = default;
    // Adds entries for the items of an archive, or of one folder inside it, of the file types
    // asked (mapped onto FillFromArchiveEx). Raises EOV7zException when the archive cannot be read.
    void FillFromArchive(const std::string& path, const std::string& innerFolder, TOVFolderFileTypes fileTypes,
                         const std::string& customExtensions, bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                         TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind, bool showFolders);
    // The fill routine with its three extra inputs: a name pattern, excluded extensions, a limit.
    virtual void FillFromArchiveEx(const std::string& path, const std::string& innerFolder, bool includeAll,
                                   bool includeVideos, const std::string& inclusions, const std::string& exclusions,
                                   const std::string& pattern, int maxCount, bool loadOnDemand,
                                   TOVOvantaMViewDefaultText topKind, TOVOvantaMViewDefaultText infoKind,
                                   TOVOvantaMViewDefaultText bottomKind, bool showFolders) = 0;
    virtual void FillFromFolder(const std::string& folder, bool showHidden, TOVOvantaMViewDefaultText topKind,
                                TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind) = 0;
    virtual bool FolderListingRunning() const = 0;
    // Stops a running folder listing (the view was cleared); what it queued is dropped.
    virtual void StopListing() = 0;
    virtual TOvantaMIO& MIO() = 0;
};
