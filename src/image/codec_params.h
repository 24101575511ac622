#pragma once
// The fields of the parameter record that the JPEG, PNG and GIF readers set or read, and the
// EXIF facts they share. TIOParams inherits them; one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/ov_bitmap.h"

class TOVGifFrameCache;
class TOVWebPFrameCache;
class TOVJxlFrameCache;

struct TIOCodecParams {
    // The facts a previous load left: EXIF ones, and the texts of PNG and GIF files.
    void ResetCodecInfo(bool exif, bool text) {
        if (exif) {
            EXIF_HasEXIFData = false;
            EXIF_Orientation = 1;
            EXIF_XResolution = EXIF_YResolution = 0;
            EXIF_ResolutionUnit = 2;
            EXIF_InteropIndex.clear();
            EXIF_DateTimeOriginal.clear();
            EXIF_Bitmap.reset();
        }
        if (text) {
            PNG_TextKeys.clear();
            PNG_TextValues.clear();
            PNG_TextPairs.clear();
            GIF_CommentList.clear();
        }
    }

    // JPEG
    int32_t JPEG_AppliedScale = 1;      // denominator used: 1, 2, 4 or 8
    int32_t JPEG_SourceColorSpace = 2;  // 0 RGB, 1 gray, 2 YCbCr, 3 CMYK, 4 YCCK
    bool JPEG_IsProgressive = false;
    int32_t JPEG_WarningCount = 0;
    int32_t JPEG_LastWarning = 0;

    // EXIF facts taken from a JPEG APP1 segment or a PNG eXIf chunk (raw TIFF bytes in EXIF_Data).
    bool EXIF_HasEXIFData = false;
    int32_t EXIF_Orientation = 1;
    double EXIF_XResolution = 0, EXIF_YResolution = 0;
    int32_t EXIF_ResolutionUnit = 2;  // 2 inches, 3 centimetres
    std::string EXIF_InteropIndex;
    std::string EXIF_DateTimeOriginal;  // "YYYY:MM:DD HH:MM:SS" as the camera wrote it
    // The embedded thumbnail, already turned by the orientation; shared so that the record stays copyable.
    std::shared_ptr<TOVBitmap> EXIF_Bitmap;

    // PNG
    TColor PNG_BackgroundColor = 0;
    bool PNG_IsInterlaced = false;
    std::vector<std::string> PNG_TextKeys, PNG_TextValues;
    std::vector<std::string> PNG_TextPairs;  // "keyword=text"

    // GIF
    std::string GIF_Signature = "GIF89a";
    int32_t GIF_ScreenWidth = 0, GIF_ScreenHeight = 0;
    // What the last composition could only show in part (a logical screen clipped to its frames).
    int32_t GIF_WarningCount = 0;
    int32_t GIF_AspectRatio = 0;
    TColor GIF_BackgroundColor = 0;
    TColor GIF_TransparentColor = 0;
    bool GIF_HasTransparency = false;
    int32_t GIF_Left = 0, GIF_Top = 0;
    int32_t GIF_Delay = 0;  // of the frame read, in hundredths of a second
    int32_t GIF_LoopCount = 0;  // the file's repeat count: 0 for ever, 1 when it has none
    bool GIF_IsInterlaced = false;
    int32_t GIF_Disposal = 2;
    std::vector<std::string> GIF_CommentList;
    bool GIF_RawFrame = false;
    // Set by a view while it plays an animation: the composer then keeps the last composed
    // frame here so that the next frame costs one decode. Empty: no caching.
    std::shared_ptr<TOVGifFrameCache> GIF_FrameCache;

    // WebP: frame params.ImageIndex of an animation is read composed onto its canvas.
    int32_t WEBP_Delay = 0;      // of the frame read, in milliseconds
    int32_t WEBP_LoopCount = 0;  // 0 for ever
    // Set by a view while it plays: keeps the decoder at the last frame read, so that the next
    // frame costs one decode. Empty: no caching.
    std::shared_ptr<TOVWebPFrameCache> WEBP_FrameCache;

    // JPEG XL: frame params.ImageIndex of an animation is read composed.
    int32_t JXL_Delay = 0;      // of the frame read, in milliseconds
    int32_t JXL_LoopCount = 1;  // 0 for ever
    // Set by a view while it plays: keeps the decoder after the last frame read.
    std::shared_ptr<TOVJxlFrameCache> JXL_FrameCache;
};
