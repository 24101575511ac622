#pragma once
// The thumbnail cache's rows as a look-up found them, and their decoding into thumbnails after
// the database's lock is let go, on a few threads for many rows. Any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "thumbnails/thumbnail_request.h"

// What the stored bytes are.
constexpr int64_t kFormatWebP = 1;
constexpr int64_t kFormatWebPWithAlpha = 2;

// A row as a look-up found it, decoded after the lock is let go.
struct TCacheRowFound {
    bool Found = false;
    int64_t Row = 0;
    int Width = 0, Height = 0;
    double ExifDate = 0;
    int64_t Format = 0;
    std::vector<uint8_t> Bytes;
};

enum class TCacheRowDecoded : uint8_t { None, Hit, Damaged };

// Decodes the rows found into results; many of them on a few threads: a thumbnail takes about
// 0.15 ms, so a screenful on one thread would hold the caller for tens of milliseconds.
std::vector<TCacheRowDecoded> DecodeFound(const std::vector<TCacheRowFound>& found, std::vector<std::optional<TOVThumbResult>>& results);
