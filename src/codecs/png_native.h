#pragma once
// The linked libpng behind the PNG reader: one read structure fed from a TOVStream. Every libpng
// call is made inside a function whose locals are all trivially destructible, so libpng's error
// jump never skips a C++ destructor; a failed call answers false and leaves the text in
// ErrorText(). One object per read, one thread.
#include <cstdint>
#include <string>

#include <png.h>

#include "platform/error_kind.h"

class TOVStream;

struct TPngHeader {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, Interlace = 0;
};

class TOVNativePngR {
public:
    explicit TOVNativePngR(TOVStream& stream);
    ~TOVNativePngR();
    TOVNativePngR(const TOVNativePngR&) = delete;
    TOVNativePngR& operator=(const TOVNativePngR&) = delete;

    bool Created() const { return png_ && info_; }
    bool ReadInfo(TPngHeader& header);
    // Asks for the transformations; answers the number of interlace passes (0 on failure).
    struct TTransforms {
        bool Expand = false, Strip16 = false, Packing = false, GrayToRGB = false, BGR = false, Swap = false,
             TRNSToAlpha = false;
    };
    int SetTransforms(const TTransforms& t);
    bool ReadRow(uint8_t* row);
    bool ReadEnd();

    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }
    int Channels() const { return png_get_channels(png_, info_); }
    const std::string& ErrorText() const { return error_; }
    // Why the read failed, with its kind: the data ended early, or it is damaged.
    TOVError Error() const {
        return {truncated_ ? TOVErrorKind::Truncated : TOVErrorKind::Damaged, "PNG: " + error_};
    }

private:
    static void ErrorFn(png_structp png, png_const_charp message);
    static void WarningFn(png_structp, png_const_charp) {}
    static void ReadFn(png_structp png, png_bytep data, size_t length);

    TOVStream& stream_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string error_;
    char errorText_[128] = {};
    bool truncated_ = false;
};
