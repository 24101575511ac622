// JPEG XL thumbnails and picture metadata: a 12-megapixel (4000 x 3000) photo-like JPEG XL with a
// 1:8 image first (made in memory once), its thumbnail for a 256-pixel box through the loading
// front end against libjxl alone stopping at the same 1:8 image (what djxl -s 8 decodes), both
// on one thread as the thumbnail engine runs them; and the metadata panel's read of a camera
// JPEG's EXIF, IPTC and XMP (exiftool writes them once) from its bytes in memory.
#include <benchmark/benchmark.h>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "core/stream.h"
#include "image/ovanta_io.h"
#include "metadata/picture_metadata.h"
#include "photo_images.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Builds the test file once: PhotoRow fills each 3-byte RGB row from a running seed, then libjxl
// encodes the 4000 x 3000 pixels at effort 3 with progressive DC, so a reduced image comes early
// in the stream. The output buffer starts at 4 MiB and doubles for as long as the encoder asks for
// more room.
TBytes MakePhotoJxl() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    // A fixed seed, so every run encodes the same pixels.
    uint32_t seed = 5;
    for (int y = 0; y < kHeight; ++y) PhotoRow(y, &pixels[size_t(y) * kWidth * 3], kWidth, 3, seed);
    // The deleter frees the encoder on every path out of the function.
    const std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = kWidth, info.ysize = kHeight, info.bits_per_sample = 8, info.num_color_channels = 3;
    JxlEncoderSetBasicInfo(encoder.get(), &info);
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder.get(), &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    // Progressive DC puts the 1:8 image ahead of the full detail, which is where both decode
    // benchmarks below stop.
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_PROGRESSIVE_DC, 1);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size());
    JxlEncoderCloseInput(encoder.get());
    TBytes out(size_t(4) << 20);
    uint8_t* next = out.data();
    size_t available = out.size();
    // The offset already written is taken before the resize, because resize may move the storage
    // and leave next pointing at freed memory. For example, when 4 MiB are full, the buffer grows
    // to 8 MiB, next becomes data + 4 MiB and available becomes 4 MiB.
    while (JxlEncoderProcessOutput(encoder.get(), &next, &available) == JXL_ENC_NEED_MORE_OUTPUT) {
        const size_t used = size_t(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used, available = out.size() - used;
    }
    // Trims the buffer to the bytes actually written.
    out.resize(size_t(next - out.data()));
    return out;
}

// The encoding happens on the first call and is shared by both JPEG XL benchmarks, so it falls
// outside their timed loops.
const TBytes& Photo() {
    static const TBytes jxl = MakePhotoJxl();
    return jxl;
}

void BM_JxlThumbnailThroughTheFrontEnd(benchmark::State& state) {
    // The static initialiser registers the built-in formats once per process. The comma expression
    // just yields true.
    static const bool registered = (RegisterBuiltInFileFormats(), true);
    (void)registered;
    const TBytes& jxl = Photo();
    TOvantaIO io;
    for (auto _ : state) {
        // Set again on every pass, so each load asks for the same 256 x 256 box.
        io.Params().SetDesiredSize(256, 256, true);
        // A fresh view of the same bytes on each pass, so every load starts reading at offset 0.
        TOVMemoryViewStream stream(jxl.data(), int64_t(jxl.size()));
        if (!io.LoadFromStream(stream)) state.SkipWithError("the load failed");
    }
    // The decoded width shows which scale the front end settled on.
    state.counters["width"] = io.Bitmap()->Width();
}
BENCHMARK(BM_JxlThumbnailThroughTheFrontEnd)->Unit(benchmark::kMillisecond);

// libjxl alone: the same 1:8 image flushed into an 8-bit buffer, as djxl -s 8 decodes it.
void BM_JxlEighthSizeLibjxlAlone(benchmark::State& state) {
    const TBytes& jxl = Photo();
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
        // Subscribing to frame progression is what lets the loop learn when the 1:8 pass is ready.
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME_PROGRESSION | JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(decoder.get(), jxl.data(), jxl.size());
        JxlDecoderCloseInput(decoder.get());
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        for (bool done = false; !done;) {
            switch (JxlDecoderProcessInput(decoder.get())) {
            // The decoder gives the size for 8-bit RGB. The pixels vector outlives the passes, so
            // after the first pass the resize reuses its capacity.
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                size_t size = 0;
                JxlDecoderImageOutBufferSize(decoder.get(), &format, &size);
                pixels.resize(size);
                JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), size);
                break;
            }
            // At the first progression event, the flush writes the partial image into the buffer
            // and the loop ends without decoding the full frame.
            case JXL_DEC_FRAME_PROGRESSION: JxlDecoderFlushImage(decoder.get()); done = true; break;
            case JXL_DEC_BASIC_INFO: break;
            // Any other status, whether full image, success or error, ends the loop.
            default: done = true; break;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_JxlEighthSizeLibjxlAlone)->Unit(benchmark::kMillisecond);

// Made once: a JPEG is written to a temporary file whose name includes the process id, so runs at
// the same time do not collide. exiftool then tags the file in place, the bytes are read back, and
// the file is removed.
const std::vector<uint8_t>& CameraJpeg() {
    static const std::vector<uint8_t> bytes = [] {
        const std::string path = "/tmp/quorvix-bench-camera-" + std::to_string(getpid()) + ".jpg";
        const TBytes jpeg = MakePhotoJpeg(4000, 3000);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        const std::string command = "exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS R5' '-LensModel=RF24-70mm' "
                                    "-ExposureTime=1/500 -FNumber=5.6 -FocalLength=35 -ISO=200 "
                                    "'-DateTimeOriginal=2025:08:14 19:42:10' -GPSLatitude=45.4 -GPSLatitudeRef=N "
                                    "-GPSLongitude=12.3 -GPSLongitudeRef=E -IPTC:Keywords=venice '-XMP-dc:Title=Evening' " +
                                    path;
        // A missing or failing exiftool throws here, and nothing is measured.
        if (std::system(command.c_str()) != 0) throw std::runtime_error("exiftool failed");
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), {});
        std::remove(path.c_str());
        return read;
    }();
    return bytes;
}

void BM_MetadataPanelReadOfACameraJpeg(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = CameraJpeg();
    size_t fields = 0;
    for (auto _ : state) {
        // Each pass parses the whole buffer in memory. Only the summary size from the last pass is
        // reported.
        const TOVPictureMetadata metadata = ReadPictureMetadata(jpeg.data(), jpeg.size(), {4000, 3000, {}});
        fields = metadata.Summary.size();
    }
    state.counters["summary fields"] = double(fields);
}
BENCHMARK(BM_MetadataPanelReadOfACameraJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
