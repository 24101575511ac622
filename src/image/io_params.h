#pragma once
// The parameter record of one loaded image: callers preset the reading choices (desired size,
// embedded thumbnails, JPEG scale), readers fill in what they learn. One thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/file_format_registry.h"
#include "core/io_param_defaults.h"
#include "image/codec_params.h"
#include "image/ov_bitmap.h"

// Groups of ResetInfo; 0 means all.
enum : uint32_t {
    ovriAnnotations = 0x01,
    ovriEXIF = 0x02,
    ovriGPS = 0x04,
    ovriColorProfiles = 0x08,
    ovriIPTC = 0x10,
    ovriJPEGMarkers = 0x20,
    ovriXMP = 0x40,
    ovriText = 0x80,
    ovriKeepColorProfileMarkers = 0x100,
};

struct TIOJPEGMarker {
    uint8_t Type = 0;  // APPn etc.
    std::vector<uint8_t> Data;
};

class TIOParams : public TIOCodecParams {
public:
    TIOParams();
    // Every field to its default (the global defaults where there are ones).
    void ResetToDefaults();
    // Clears the metadata groups given (0: all).
    void ResetInfo(uint32_t groups = 0);
    void Assign(const TIOParams& source) { *this = source; }

    // Largest useful size for the caller (0, 0: none) and the reduced-decoding hints that follow.
    // Also sets RAW_GetThumbnail (which does not depend on allowEmbedded) and returns it.
    bool SetDesiredSize(int width, int height, bool allowEmbedded);
    void SetEmbeddedThumbnails(bool value);
    void SetAdjustOrientation(bool value);

    // Setting the size also writes the desired size, as readers expect.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetWidth(int32_t value) { width_ = value, DesiredWidth = value; }
    void SetHeight(int32_t value) { height_ = value, DesiredHeight = value; }

    std::string FileName;
    TFileType FileType = 0;
    int32_t SourceWidth = 0, SourceHeight = 0;
    int32_t BitsPerSample = 8;
    int32_t SamplesPerPixel = 3;
    int32_t DpiX = 300, DpiY = 300;
    int32_t ImageIndex = 0;
    int32_t ImageCount = 0;
    int32_t DesiredWidth = 0, DesiredHeight = 0;
    bool DesiredSizeSet = false;
    // Readers keep the file's own pixel format (16-bit gray, 48-bit RGB, palette) when true.
    bool NativePixelFormat = false;

    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    int32_t JPEG_Quality = 80;
    bool JPEG_EnableAdjustOrientation = false;
    bool TIFF_EnableAdjustOrientation = false;
    bool RAW_EnableAdjustOrientation = false;
    bool JPEG_GetExifThumbnail = false;

    // Embedded thumbnails may be returned instead of the full image.
    bool GetThumbnail = false;       // generic
    bool JPEG_GetThumbnail = false;  // JPEG
    bool RAW_GetThumbnail = false;   // camera raw
    bool OTHER_GetThumbnail = false; // other formats
    bool ReadMetadata = true;

    bool RAW_HalfSize = false;
    bool RAW_GetEmbeddedJpeg = false;
    int32_t RAW_EmbeddedJpegMinWidth = 800, RAW_EmbeddedJpegMinHeight = 800;
    TOVRawLoading RAW_EmbeddedJpegLoading = ovrlDefault;
    TOVDicomRange DICOM_Range = ovdrAdjust;
    bool PSD_LoadLayers = false;
    int32_t J2000_Reduction = 0;  // -1: automatic from the desired size
    static constexpr int32_t kJ2000ReductionAuto = -1;

    // BMP
    int32_t BMP_HeaderKind = 0;
    bool BMP_IsRLE = false;
    bool BMP_UseAlpha = false;
    bool BMP_BareDIB = false;  // the stream holds a device-independent bitmap without file header

    // Palette of a paletted file.
    std::vector<TRGB> ColorMap;

    // Metadata copied from the file by the readers.
    std::vector<uint8_t> EXIF_Data;
    std::vector<uint8_t> GPS_Data;
    std::vector<uint8_t> ICC_Profile;
    std::vector<std::string> IPTC_Info;
    std::vector<TIOJPEGMarker> JPEG_MarkerList;
    std::string XMP_Info;
    std::vector<std::string> Annotations;
    std::vector<std::pair<std::string, std::string>> TextList;

    // Named options of plug-in and document readers ("PDF:DesiredWidth" ...).
    std::map<std::string, std::string> Dict;

private:
    struct Uninitialised {};
    explicit TIOParams(Uninitialised) {}
    int32_t width_ = 0, height_ = 0;
};
