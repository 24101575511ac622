/*
 * Holds only enums and one aggregate whose member initialisers are the starting values; the global
 * settings hand out a reference to a single such record, so a change made through it is seen
 * process-wide.
 */
#pragma once
// Process-wide defaults that every fresh parameter record of the loading front end starts from.
#include <cstdint>

// Enumerators count from 0 in listed order, so a zero-filled value is ioJPEG_AUTOCALC rather than
// the FULLSIZE default set below.
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TOVDicomRange : uint8_t { ovdrAdjust, ovdrWindow, ovdrNone };
enum TOVRawLoading : uint8_t { ovrlDefault, ovrlScaled, ovrlFullSize };
enum TOVRawInterpolation : uint8_t {
    ovRAWInterpolationLinear,
    ovRAWInterpolationVNG,
    ovRAWInterpolationPPG,
    ovRAWInterpolationAHD,
};

struct TIOParamDefaults {
    bool EnableAdjustOrientation = false;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    int32_t JPEG_Quality = 80;
    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    bool PSD_LoadLayers = false;
    TOVDicomRange DICOM_Range = ovdrAdjust;
    bool RAW_AutoAdjustColors = false;
    bool RAW_HalfSize = false;
    bool RAW_GetEmbeddedJpeg = false;
    int32_t RAW_EmbeddedJpegMinWidth = 800;
    int32_t RAW_EmbeddedJpegMinHeight = 800;
    TOVRawLoading RAW_EmbeddedJpegLoading = ovrlDefault;
    TOVRawInterpolation RAW_Interpolation = ovRAWInterpolationLinear;
    bool RAW_QuickInterpolate = true;
    bool RAW_UseAutoWB = false;
    bool RAW_UseCameraWB = false;
};
