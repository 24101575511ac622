#pragma once
// Display copies of pictures: the size a picture takes in a cell's picture box, and the picture
// as a QImage that paints draw 1:1 (RGB32, or premultiplied ARGB32 when it has transparency).
// Pure functions; any thread (QImage, never QPixmap).
#include <QImage>
#include <QSize>

#include "core/resample_filter.h"
#include "image/ov_bitmap.h"

// The fitted size of a w x h picture in a bw x bh box; kept when smaller and not stretched.
QSize FitSize(int w, int h, int bw, int bh, bool stretchSmall);
// The picture scaled to size with filter (not scaled when it has that size already).
QImage MakeDisplayCopy(const TOVBitmap& source, QSize size, TResampleFilter filter, bool withAlpha);
