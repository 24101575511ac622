#include "thumbnails/thumbnail_cache_rows.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "thumbnails/thumbnail_codec.h"

// Decodes the rows found into results; many of them on a few threads: a thumbnail takes about
// 0.15 ms, so a screenful on one thread would hold the caller for tens of milliseconds.
std::vector<TCacheRowDecoded> DecodeFound(const std::vector<TCacheRowFound>& found, std::vector<std::optional<TOVThumbResult>>& results) {
    constexpr size_t kMaxThreads = 4, kRowsPerThread = 32;
    std::vector<TCacheRowDecoded> decoded(found.size(), TCacheRowDecoded::None);
    auto decode = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const TCacheRowFound& row = found[i];
            if (!row.Found) continue;
            try {
                std::unique_ptr<TOVBitmap> bitmap;
                if (row.Format == kFormatWebP || row.Format == kFormatWebPWithAlpha)
                    bitmap = DecodeThumbnail(row.Bytes.data(), row.Bytes.size(), row.Format == kFormatWebPWithAlpha);
                if (!bitmap) {
                    decoded[i] = TCacheRowDecoded::Damaged;
                    continue;
                }
                TOVThumbResult& result = results[i].emplace();
                result.Bitmap = std::move(bitmap);
                result.OriginalWidth = row.Width;
                result.OriginalHeight = row.Height;
                result.ExifDate = row.ExifDate;
                decoded[i] = TCacheRowDecoded::Hit;
            } catch (const std::exception&) {
                results[i].reset();  // out of memory: a miss, the row stays
            }
        }
    };
    const size_t rows = size_t(std::count_if(found.begin(), found.end(), [](const TCacheRowFound& row) { return row.Found; }));
    const size_t threads = std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(), rows / kRowsPerThread), 1,
                                              kMaxThreads);
    const size_t slice = (found.size() + threads - 1) / threads;
    {
        std::vector<std::jthread> helpers;  // joined when the block ends
        for (size_t t = 1; t < threads; ++t) {
            const size_t begin = std::min(found.size(), t * slice), end = std::min(found.size(), begin + slice);
            try {
                helpers.emplace_back(decode, begin, end);
            } catch (const std::system_error&) {
                decode(begin, end);  // no thread to be had: this one does it
            }
        }
        decode(0, std::min(found.size(), slice));
    }
    return decoded;
}
