#pragma once
// What a picture file may declare before its pixels are allocated. A damaged or hostile header
// can name gigapixels in a few bytes; compressed data can stand for a large flat area, but not
// for more than a bounded number of pixels per byte. Pure functions, any thread.
#include <cstdint>
#include <string>

// Pixels any file may have whatever its size (a 4096 x 4096 picture).
constexpr int64_t kFreePixels = int64_t(4096) * 4096;
// No side of a picture beyond this (the readers' libraries have their own, often lower, limits).
constexpr int kMaxPictureSide = 65535;

// Whether width x height pixels fit in fileBytes of data at most pixelsPerByte pixels a byte
// (kFreePixels always fit, and no side may pass kMaxPictureSide).
bool DeclaredSizeFits(int64_t width, int64_t height, int64_t fileBytes, int64_t pixelsPerByte);

// The most memory one picture's decode may take (its canvas, frames, strips and staging rows
// together): the DecodeBudgetMB setting, by default a quarter of the machine's memory and at
// most 4 GB. Read once per process.
int64_t DecodeBudgetBytes();
// Tests: another budget for this process; 0 goes back to the setting.
void SetDecodeBudgetBytes(int64_t bytes);
// Whether width x height pixels at bytesPerPixel (every buffer of the decode counted) fit the budget.
bool FitsDecodeBudget(int64_t width, int64_t height, int64_t bytesPerPixel);
// What a picture over the budget is said to be.
std::string TooLargeText(int64_t width, int64_t height);
