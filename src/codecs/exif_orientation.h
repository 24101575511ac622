#pragma once
// Turns a bitmap upright by its EXIF orientation value. Any thread, one bitmap at a time.
class TOVBitmap;

// 1 (or any value outside 2..8) leaves the bitmap as it is. Formats of whole bytes per pixel
// and ov1g are turned; the alpha channel is turned with the image. False when the turned
// bitmap could not be allocated (the bitmap is then unchanged).
bool ApplyExifOrientation(TOVBitmap& bitmap, int orientation);
