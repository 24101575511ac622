// Image core speed: shrinking a photograph-sized bitmap to a thumbnail against Qt's smooth
// scaling of the same pixels, and loading a large BMP against reading its bytes.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "core/stream.h"
#include "image/ovanta_io.h"
#include "image/resample.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Photograph-like content: smooth gradients with some noise.
void Fill(TOVBitmap& b) {
    uint32_t seed = 1;
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            seed = seed * 1664525 + 1013904223;
            row[3 * x] = uint8_t(x / 16 + (seed >> 28));
            row[3 * x + 1] = uint8_t(y / 12 + (seed >> 29));
            row[3 * x + 2] = uint8_t((x + y) / 28);
        }
    }
}

TOVBitmap& Photo() {
    static TOVBitmap photo;
    if (photo.IsEmpty()) {
        photo.Allocate(kWidth, kHeight, ov24RGB);
        Fill(photo);
    }
    return photo;
}

// The fitted size of the thumbnail: 260 x 195.
void FitTo260(int& w, int& h) {
    const double scale = std::min(260.0 / kWidth, 260.0 / kHeight);
    w = int(kWidth * scale);
    h = int(kHeight * scale);
}

void BM_FastLinearFit260(benchmark::State& state) {
    TOVBitmap& source = Photo();
    int w, h;
    FitTo260(w, h);
    TOVBitmap thumb;
    for (auto _ : state) {
        thumb.Allocate(w, h, ov24RGB);
        Resample(source, thumb, rfFastLinear);
        benchmark::DoNotOptimize(thumb.ScanLine(0));
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_FastLinearFit260)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QImageSmoothFit260(benchmark::State& state) {
    TOVBitmap& source = Photo();
    // The same pixels, wrapped without copying (rows stored bottom-up: the image is upside down,
    // which costs Qt nothing).
    const QImage image(source.ScanLine(kHeight - 1), kWidth, kHeight, qsizetype(source.RowLen()),
                       QImage::Format_BGR888);
    for (auto _ : state) {
        QImage thumb = image.scaled(260, 260, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(thumb.constBits());
        state.SetLabel(std::to_string(thumb.width()) + "x" + std::to_string(thumb.height()));
    }
}
BENCHMARK(BM_QImageSmoothFit260)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4000 x 3000 24-bit BMP in the temporary folder, made once.
const std::string& BmpFile() {
    static std::string path;
    if (!path.empty()) return path;
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvix-bench-4000x3000.bmp";
    const int64_t rowLen = kWidth * 3;  // already a multiple of 4
    const int64_t size = 54 + rowLen * kHeight;
    if (std::filesystem::exists(path) && int64_t(std::filesystem::file_size(path)) == size) return path;
    std::vector<uint8_t> bytes(size_t(size), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put32(2, uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    bytes[26] = 1;
    bytes[28] = 24;
    TOVBitmap& photo = Photo();
    for (int k = 0; k < kHeight; ++k)
        std::copy_n(photo.ScanLine(kHeight - 1 - k), rowLen, bytes.begin() + 54 + k * rowLen);
    TOVFileStream out(path, TFileOpenMode::fmCreate);
    out.Write(bytes.data(), size);
    return path;
}

void BM_ReadBmpBytes(benchmark::State& state) {
    const std::string& path = BmpFile();
    std::vector<uint8_t> buffer(size_t(std::filesystem::file_size(path)));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_ReadBmpBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read into memory that is new each time, as a decoded image's store is.
void BM_ReadBmpBytesIntoNewMemory(benchmark::State& state) {
    const std::string& path = BmpFile();
    const size_t size = size_t(std::filesystem::file_size(path));
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, buffer.get() + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadBmpBytesIntoNewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadBmpThroughOvantaIO(benchmark::State& state) {
    const std::string& path = BmpFile();
    RegisterBuiltInFileFormats();
    for (auto _ : state) {
        TOvantaIO io;  // a fresh target each time, as the loading workers have
        if (!io.LoadFromFile(path)) state.SkipWithError("the BMP did not load");
        benchmark::DoNotOptimize(io.Bitmap()->ScanLine(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadBmpThroughOvantaIO)->Unit(benchmark::kMillisecond)->UseRealTime();

// The image view's case: one component whose bitmap keeps its store from load to load.
void BM_LoadBmpIntoTheSameBitmap(benchmark::State& state) {
    const std::string& path = BmpFile();
    RegisterBuiltInFileFormats();
    TOvantaIO io;
    for (auto _ : state) {
        if (!io.LoadFromFile(path)) state.SkipWithError("the BMP did not load");
        benchmark::DoNotOptimize(io.Bitmap()->ScanLine(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadBmpIntoTheSameBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
