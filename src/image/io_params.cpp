/*
 * Fills TIOParams from the global defaults and turns a requested size into decoding hints.
 * ResetToDefaults rebuilds the record so that every field takes its in-class initial value, then
 * overlays the global settings. ResetInfo clears metadata groups chosen by bit mask.
 * SetDesiredSize derives the thumbnail, JPEG scale, raw and JPEG 2000 choices from the box.
 */
#include "image/io_params.h"

#include "core/global_settings.h"

TIOParams::TIOParams() { ResetToDefaults(); }

void TIOParams::ResetToDefaults() {
    const TIOParamDefaults& d = GlobalSettings().IOParamDefaults();
    *this = TIOParams(Uninitialised{});
    DpiX = GlobalSettings().DefaultDpiX();
    DpiY = GlobalSettings().DefaultDpiY();
    JPEG_Scale = d.JPEG_Scale;
    JPEG_DCTMethod = d.JPEG_DCTMethod;
    JPEG_Quality = d.JPEG_Quality;
    JPEG_EnableAdjustOrientation = TIFF_EnableAdjustOrientation = RAW_EnableAdjustOrientation =
        d.EnableAdjustOrientation;
    RAW_HalfSize = d.RAW_HalfSize;
    RAW_GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
    RAW_EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
    RAW_EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
    RAW_EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
    DICOM_Range = d.DICOM_Range;
    PSD_LoadLayers = d.PSD_LoadLayers;
}

void TIOParams::ResetInfo(uint32_t groups) {
    const bool all = groups == 0;
    if (all || (groups & ovriAnnotations)) Annotations.clear();
    if (all || (groups & ovriEXIF)) EXIF_Data.clear();
    if (all || (groups & ovriGPS)) GPS_Data.clear();
    if (all || (groups & ovriColorProfiles)) ICC_Profile.clear();
    if (all || (groups & ovriIPTC)) IPTC_Info.clear();
    if (all || (groups & ovriJPEGMarkers)) {
        // APP2 markers carry the colour profile; they stay when the caller keeps profiles.
        const bool keepProfiles = (groups & ovriKeepColorProfileMarkers) != 0;
        // With keepProfiles, only markers of type 0xE2 survive; without it the list is emptied.
        std::erase_if(JPEG_MarkerList, [&](const TIOJPEGMarker& m) { return !(keepProfiles && m.Type == 0xE2); });
    }
    if (all || (groups & ovriXMP)) XMP_Info.clear();
    if (all || (groups & ovriText)) TextList.clear();
    ResetCodecInfo(all || (groups & ovriEXIF), all || (groups & ovriText));
    // ColorMap and Dict are cleared only by a full reset.
    if (all) {
        ColorMap.clear();
        Dict.clear();
    }
}

bool TIOParams::SetDesiredSize(int width, int height, bool allowEmbedded) {
    const TIOParamDefaults& d = GlobalSettings().IOParamDefaults();
    const bool noSize = width < 1 || height < 1;
    const bool allowed = !noSize && allowEmbedded;
    // A 100 x 100 box with allowEmbedded sets all three of these flags. A 140 x 90 box sets only
    // OTHER_GetThumbnail, because 140 is over 120.
    GetThumbnail = JPEG_GetThumbnail = allowed && width <= 120 && height <= 120;
    OTHER_GetThumbnail = allowed && width <= 150 && height <= 100;
    DesiredSizeSet = !noSize;
    DesiredWidth = width;
    DesiredHeight = height;
    JPEG_Scale = noSize ? d.JPEG_Scale : ioJPEG_AUTOCALC;
    JPEG_DCTMethod = d.JPEG_DCTMethod;
    // Half-size raw decoding applies when both sides are at most 1400, so a 1400 x 1500 box
    // decodes at full size.
    RAW_HalfSize = noSize ? d.RAW_HalfSize : (width <= 1400 && height <= 1400);
    if (noSize) {
        RAW_GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
        RAW_EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
        RAW_EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
        RAW_EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
    } else {
        RAW_GetEmbeddedJpeg = true;
        RAW_EmbeddedJpegMinWidth = width;
        RAW_EmbeddedJpegMinHeight = height;
        RAW_EmbeddedJpegLoading = ovrlScaled;
    }
    J2000_Reduction = noSize ? 0 : kJ2000ReductionAuto;
    const int limit = GlobalSettings().ThumbnailSize();
    // allowEmbedded is ignored here. With a ThumbnailSize of 256, a 200 x 300 box gives false.
    RAW_GetThumbnail = !(noSize || width > limit || height > limit);
    return RAW_GetThumbnail;
}

void TIOParams::SetEmbeddedThumbnails(bool value) {
    GetThumbnail = JPEG_GetThumbnail = RAW_GetThumbnail = OTHER_GetThumbnail = value;
}

void TIOParams::SetAdjustOrientation(bool value) {
    JPEG_EnableAdjustOrientation = TIFF_EnableAdjustOrientation = RAW_EnableAdjustOrientation = value;
}
