#pragma once
// A bitmap as PNG bytes, for the commands that write thumbnails.
#include <QByteArray>

class TOVBitmap;

// Blue, green, red rows (and the alpha channel when there is one) turned into a PNG.
QByteArray PngOf(const TOVBitmap& bitmap);
