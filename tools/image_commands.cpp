/*
 * Implements the info and decode commands over the image front end. Each registers the services,
 * loads one file through TOvantaIO with Load, and reports any failure on standard error with exit
 * status 1. Info prints the loaded parameters. Decode first sets an optional size hint and an
 * image index, then passes the bitmap to WritePam, which writes a PAM header followed by
 * interleaved 8-bit rows.
 */
#include "tools/image_commands.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "core/file_format_registry.h"
#include "core/stream.h"
#include "image/file_types.h"
#include "image/ovanta_io.h"
#include "platform/exceptions.h"
#include "startup/services.h"
#include "tools/tool_support.h"
#include "tools/tool_usage.h"

namespace {

// Loads fileName; prints why not and returns false when it fails.
bool Load(TOvantaIO& io, const std::string& fileName) {
    bool loaded = false;
    try {
        loaded = io.LoadFromFile(fileName);
    } catch (const std::exception& error) {
        std::cerr << "quorvix-tool: " << fileName << ": " << error.what() << "\n";
        return false;
    }
    // A load that returns true but leaves an empty bitmap also counts as a failure. The reader's
    // own message is used, or a generic one when it left none.
    if (!loaded || io.Bitmap()->IsEmpty()) {
        const std::string reason = io.LastError().empty() ? "cannot be loaded" : io.LastError();
        std::cerr << "quorvix-tool: " << fileName << ": " << reason << "\n";
        return false;
    }
    return true;
}

bool ParseSize(const std::string& text, int& width, int& height) {
    char tail = 0;
    // The trailing %c rejects extra text: "640x480" gives 2 conversions and passes, "640x480px"
    // gives 3 and fails, and "0x480" fails the positive check.
    return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) == 2 && width > 0 && height > 0;
}

// PAM: RGB, or RGB_ALPHA when the image has an alpha channel; 8 bits a channel.
bool WritePam(TOVBitmap& image, const std::string& fileName) {
    TOVBitmap rgb;
    rgb.SetLocation(ovMemory);
    rgb.Assign(image);
    // The format conversion is done on rgb, which is set to memory and assigned from image, never
    // on image itself. The alpha plane is read from image.
    if (rgb.PixelFormat() != ov24RGB && !rgb.SetPixelFormat(ov24RGB)) return false;
    TOVBitmap* alpha = image.HasAlphaChannel() ? image.AlphaChannel() : nullptr;
    // Depth is 4 for RGB_ALPHA and 3 for RGB. For a 2x1 image with alpha the header reads WIDTH 2,
    // HEIGHT 1, DEPTH 4, and each row is 8 bytes.
    const int depth = alpha ? 4 : 3;
    const std::string header = "P7\nWIDTH " + std::to_string(rgb.Width()) + "\nHEIGHT " + std::to_string(rgb.Height()) +
                               "\nDEPTH " + std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " +
                               (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    TOVFileStream out(fileName, TFileOpenMode::fmCreate);
    if (out.Write(header.data(), int64_t(header.size())) != int64_t(header.size())) return false;
    std::vector<uint8_t> row(size_t(rgb.Width()) * size_t(depth));
    for (int y = 0; y < rgb.Height(); ++y) {
        const uint8_t* s = rgb.ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < rgb.Width(); ++x) {
            uint8_t* d = &row[size_t(x) * size_t(depth)];
            // Source scanlines hold blue, green, red, while PAM wants red, green, blue, so the
            // first and third bytes swap.
            d[0] = s[3 * x + 2];
            d[1] = s[3 * x + 1];
            d[2] = s[3 * x];
            if (a) d[3] = a[x];
        }
        if (out.Write(row.data(), int64_t(row.size())) != int64_t(row.size())) return false;
    }
    return true;
}

}  // namespace

int RunInfoCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return UsageError(usage::kInfo);
    RegisterQuorvixServices();
    TOvantaIO io;
    if (!Load(io, args[0])) return 1;
    const TIOParams& p = io.Params();
    // The description falls back to "unknown" when the registry has no entry for the type number.
    const TOVFileFormatInfo* info = FormatInfoOfType(p.FileType);
    std::cout << "kind: " << p.FileType << " " << (info ? info->Description : std::string("unknown")) << "\n"
              << "size: " << p.SourceWidth << " x " << p.SourceHeight << "\n"
              << "pixel format: " << PixelFormatName(io.Bitmap()->PixelFormat())
              << (io.Bitmap()->HasAlphaChannel() ? " with alpha" : "") << "\n";
    // Pages of a document, frames of an animation: each reached with decode --frame N.
    if (p.ImageCount > 1)
        std::cout << (p.FileType == ftGIF || p.FileType == ftWEBP || p.FileType == ftJXL ? "frames: " : "pages: ") << p.ImageCount << "\n";
    return 0;
}

int RunDecodeCommand(const std::vector<std::string>& argsIn) {
    // Options are taken from this copy, so after both TakeOption calls exactly FILE and OUT must
    // remain.
    std::vector<std::string> args = argsIn;
    std::string size, frameText;
    const bool sized = TakeOption(args, "--size", size);
    const bool framed = TakeOption(args, "--frame", frameText);
    int width = 0, height = 0, frame = 0;
    char tail = 0;
    // The frame must be a whole non-negative number with nothing after it: "2" passes, "-1" and
    // "2a" do not.
    if (args.size() != 2 || (sized && !ParseSize(size, width, height)) ||
        (framed && (std::sscanf(frameText.c_str(), "%d%c", &frame, &tail) != 1 || frame < 0)))
        return UsageError(usage::kDecode);
    RegisterQuorvixServices();
    TOvantaIO io;
    // A hint: readers that can decode at a reduced scale do so.
    if (sized) io.Params().SetDesiredSize(width, height, false);
    // The image of a multi-image file (a GIF animation frame, composed as a viewer shows it).
    io.Params().ImageIndex = frame;
    // The size hint and the image index are both set before loading. Without --frame the index
    // stays 0.
    if (!Load(io, args[0])) return 1;
    // Creating or writing the output stream may throw. That is reported under the output's name
    // rather than the input's.
    try {
        if (!WritePam(*io.Bitmap(), args[1])) {
            std::cerr << "quorvix-tool: " << args[1] << ": cannot be written\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "quorvix-tool: " << args[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
