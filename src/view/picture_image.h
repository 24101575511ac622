#pragma once
// A picture as a QImage (32-bit, with its alpha channel when it has one), for the clipboard.
// Any thread (QImage is not a widget).
#include <QImage>

class TOVBitmap;

// Null when the bitmap is empty or memory ran out.
QImage PictureToImage(const TOVBitmap& picture);
