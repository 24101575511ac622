/*
 * Bounds what a picture may declare and how much memory its decode may take. The budget comes from
 * a test override when one is set, else from the setting or the machine's memory, read once.
 * FitsDecodeBudget and DeclaredSizeFits compare a declared size with these bounds by division, so
 * large sides never overflow a product.
 */
#include "codecs/picture_limits.h"

#include <algorithm>
#include <atomic>

#include "platform/settings_store.h"

namespace {

constexpr int64_t kMostBudget = int64_t(4) << 30;
std::atomic<int64_t> budgetOverride{0};

int64_t SettingBudget() {
    const std::optional<int64_t> set = ReadSettingMegabytes("DecodeBudgetMB", int64_t(1) << 30);
    // A missing or non-positive setting falls back to a quarter of physical memory, capped at
    // kMostBudget.
    return set && *set > 0 ? *set : std::min(kMostBudget, PhysicalMemoryBytes() / 4);
}

}  // namespace

int64_t DecodeBudgetBytes() {
    if (const int64_t set = budgetOverride.load()) return set;
    // The static is initialised once, at the first call made without an override, so a later
    // change of the setting is not seen.
    static const int64_t budget = SettingBudget();
    return budget;
}

void SetDecodeBudgetBytes(int64_t bytes) { budgetOverride = std::max<int64_t>(0, bytes); }

bool FitsDecodeBudget(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide || bytesPerPixel <= 0) return false;
    // Example: a 1 GB budget at 4 bytes a pixel allows 268,435,456 pixels, so 16384 x 16384 just
    // fits.
    return width * height <= DecodeBudgetBytes() / bytesPerPixel;  // sides below 2^16: no overflow
}

std::string TooLargeText(int64_t width, int64_t height) {
    return "The picture is too large to show (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

bool DeclaredSizeFits(int64_t width, int64_t height, int64_t fileBytes, int64_t pixelsPerByte) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    const int64_t pixels = width * height;  // at most 2^32: no overflow
    if (pixels <= kFreePixels) return true;
    if (fileBytes <= 0 || pixelsPerByte <= 0) return false;
    // fileBytes x pixelsPerByte may overflow for absurd inputs: compare by division instead.
    return (pixels - kFreePixels + pixelsPerByte - 1) / pixelsPerByte <= fileBytes;
}
