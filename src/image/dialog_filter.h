#pragma once
// The filter text of the open and save dialogs, built from the format list. GUI thread.
#include <string>

#include "core/file_format_registry.h"

enum TOVShowFormats : uint8_t {
    ovsfImagesAndVideos,
    ovsfImagesOnly,
    ovsfVideosOnly,
    ovsfAllOnly,
    ovsfMultiImagesAndVideos,
    ovsfLayerFormatsOnly,
    ovsfLayerFormatsPriority,
};

// extraFilter: "Caption|*.a;*.b|..." appended to the entries; preferredType 0 for none.
std::string BuildDialogFilter(bool saving, TOVShowFormats show, const std::string& extraFilter = {},
                              TFileType preferredType = 0);
