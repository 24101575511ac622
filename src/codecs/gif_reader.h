#pragma once
// Reading one frame of a GIF file: the block structure, the colour tables, the graphic control
// parameters and the decode of the selected frame's image data. Any thread; one read per call.
#include <memory>
#include <string>

class TOVStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// Decodes frame params.ImageIndex alone into bitmap. frameCount receives the number of image
// descriptors seen. When the frame has transparency (and it is not ignored) mask receives an
// ov8g mask of the frame size, 0 where transparent; a mask without transparent pixels is dropped.
// Failures set Aborting; no exception leaves it.
void ReadGif(TOVStream& stream, TOVBitmap& bitmap, int& frameCount, bool ignoreTransparency,
             std::unique_ptr<TOVBitmap>* mask, bool headerOnly, TProgressRec& progress, TIOParams& params);

// The number of image descriptors in the stream (read from its current position, which is put back).
int CountGifFrames(TOVStream& stream);
int CountGifFrames(const std::string& fileName);
