/*
 * Turns the public file-type choice of an archive fill into the flags and inclusion list that the
 * implementer's FillFromArchiveEx takes.
 */
#include "mview/browsing_front.h"

#include <algorithm>

void TOVMBrowsingFront::FillFromArchive(const std::string& path, const std::string& innerFolder,
                                        TOVFolderFileTypes fileTypes, const std::string& customExtensions,
                                        bool loadOnDemand, TOVOvantaMViewDefaultText topKind,
                                        TOVOvantaMViewDefaultText infoKind, TOVOvantaMViewDefaultText bottomKind,
                                        bool showFolders) {
    std::string inclusions;
    if (fileTypes == ovfCustom) {
        inclusions = customExtensions;
        std::replace(inclusions.begin(), inclusions.end(), ';', ',');
        // "*.jpg;*.png" becomes "jpg,png"; a lone "*" is then cleared, so every extension is
        // allowed.
        for (size_t at; (at = inclusions.find("*.")) != std::string::npos;) inclusions.erase(at, 2);
        if (inclusions == "*") inclusions.clear();
    }
    // All-files and custom both set includeAll, and every choice but images-only sets
    // includeVideos; pattern and exclusions stay empty and -1 sets no limit.
    FillFromArchiveEx(path, innerFolder, fileTypes == ovfAllFiles || fileTypes == ovfCustom, fileTypes != ovfAllImages,
                      inclusions, {}, {}, -1, loadOnDemand, topKind, infoKind, bottomKind, showFolders);
}
