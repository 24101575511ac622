#pragma once
// Resampling of a TOVBitmap into another of the size the caller gave it. Runs in the calling
// thread; large horizontal passes are shared with executor threads that it joins before returning.
#include <atomic>
#include <functional>
#include <optional>

#include "core/resample_filter.h"
#include "image/ov_bitmap.h"

struct TOVRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
};

struct TResampleOptions {
    // Read only by the 8-bit bilinear method.
    const TOVBitmap* SourceAlpha = nullptr;
    // Fast linear only: only this part of the destination is computed.
    std::optional<TOVRect> DestRect;
    std::function<void(int percent)> OnProgress;
    // Polled between rows; set from anywhere to stop.
    const std::atomic<bool>* Aborting = nullptr;
};

// dest keeps its size; its pixel format may change as the method requires.
void Resample(const TOVBitmap& source, TOVBitmap& dest, TResampleFilter filter,
              const TResampleOptions& options = {});

// Pixel replication to dest's size, keeping source's format.
void Stretch(const TOVBitmap& source, TOVBitmap& dest);

// The kernel of a separable filter (rfTriangle to rfLinear) and its radius.
double FilterKernel(TResampleFilter filter, double x);
double FilterRadius(TResampleFilter filter);
