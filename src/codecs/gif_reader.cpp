/*
 * Reads one selected frame out of a GIF stream by walking its blocks in order: the 13-byte header
 * and global colour table, then extensions and image descriptors until the trailer or the end of
 * data. Graphic control, application and comment extensions fill params as they pass, and every
 * other frame's data is skipped sub-block by sub-block. For the frame whose number equals
 * params.ImageIndex, DecodeSelectedFrame checks the declared size against the bytes left and
 * LZW-decodes one index per pixel. It then hands the indices either to the caller or to
 * FillGifFrame, which builds the bitmap and an ov8g mask. CountGifFrames runs the same walk with
 * no frame selected and header-only reading.
 */
#include "codecs/gif_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "codecs/gif_lzw_decoder.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"

namespace {

// A frame of this many pixels or more is not decoded (its index buffer alone would be a gigabyte).
constexpr int64_t kMaxFramePixels = int64_t(1) << 30;
// A frame wider or taller than this is refused when fewer than kHugeFrameMinimumData bytes remain
// after its descriptor, unless its table is exactly black then white.
constexpr int kHugeFrameSide = 65000;
constexpr int64_t kHugeFrameMinimumData = 2000;

// 256 entries whatever the table's size, so that any index byte finds a colour (black beyond).
using TColourTable = decltype(TGifFrameIndices::Colours);

// Packs red into the low byte, green into the next and blue into the third: r 0x12, g 0x34, b 0x56
// gives 0x563412.
TColor ColorOf(const TRGB& c) { return TColor(c.r) | TColor(c.g) << 8 | TColor(c.b) << 16; }

// Reads entries × 3 bytes, for 1 << bits entries with bits at most 8, so at most 768, which is the
// size of rgb. False on a short read. The table is zeroed first, so entries past the declared
// count stay black.
bool ReadColourTable(TOVStream& stream, int entries, TColourTable& table) {
    uint8_t rgb[256 * 3];
    const int64_t bytes = int64_t(entries) * 3;
    const bool complete = stream.Read(rgb, bytes) == bytes;
    table.fill(TRGB{});
    for (int i = 0; i < entries; ++i) table[size_t(i)] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
    return complete;
}

// Sub-blocks are a length byte followed by that many bytes, ended by a zero length. This leaves
// the stream after the terminator, or stops at the end of data or on a failed seek.
void SkipSubBlocks(TOVStream& stream) {
    uint8_t length = 0;
    while (stream.Read(&length, 1) == 1 && length != 0)
        if (stream.Seek(length, TSeekOrigin::soCurrent) < 0) break;
}

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// An application extension. The NETSCAPE2.0 one (ANIMEXTS1.0 is the same) holds how often the
// animation plays: its sub-block 1 carries the count, 0 meaning for ever.
void ReadApplicationExtension(TOVStream& stream, TIOParams& params) {
    // One length byte can announce at most 255 bytes, so block holds any sub-block.
    uint8_t length = 0, block[255];
    bool identifier = true, looping = false;
    while (stream.Read(&length, 1) == 1 && length != 0) {
        // A short read ends the walk without reaching the terminator; the caller's walk goes on
        // from wherever the stream stands.
        if (stream.Read(block, length) != length) return;
        if (identifier)
            looping = length == 11 && (std::memcmp(block, "NETSCAPE2.0", 11) == 0 || std::memcmp(block, "ANIMEXTS1.0", 11) == 0);
        else if (looping && length >= 3 && block[0] == 1)
            params.GIF_LoopCount = Le16(block + 1);
        // Only the first sub-block is taken as the 11-byte identifier; looping decides whether the
        // later ones are read as a loop count.
        identifier = false;
    }
}

// Flags bit 0 marks a transparent index and bits 2 to 4 give the disposal method; Delay is passed
// on in the file's units.
struct TGraphicControl {
    uint8_t Flags = 0;
    uint16_t Delay = 0;
    uint8_t TransparentIndex = 0;
};

// LocalBits runs 1 to 8 and the local table then has 1 << LocalBits entries, from 2 to 256.
struct TFrameDescriptor {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    bool LocalTable = false;
    int LocalBits = 0;
};

// Decodes the selected frame's data and fills the bitmap; false when the frame cannot be had.
void DecodeSelectedFrame(TOVStream& stream, const TFrameDescriptor& d, const TColourTable& colours, int tableBits,
                         bool hasTable, const TGraphicControl& control, TOVBitmap& bitmap, bool ignoreTransparency,
                         std::unique_ptr<TOVBitmap>* mask, bool headerOnly, TProgressRec& progress, TIOParams& params,
                         TGifFrameIndices* raw) {
    // Progress runs 30 here and 70 once the data is decoded; ReadGif reports 0 and 100 around it.
    progress.Progress(30);
    if (progress.Aborting()) return;
    // This is set even when the transparency flag is clear; an index past the table's entries
    // yields black.
    params.GIF_TransparentColor = ColorOf(colours[control.TransparentIndex]);
    params.GIF_Left = d.Left;
    params.GIF_Top = d.Top;
    params.SetWidth(d.Width);
    params.SetHeight(d.Height);
    params.SourceWidth = d.Width;
    params.SourceHeight = d.Height;
    params.GIF_Delay = control.Delay;
    params.GIF_HasTransparency = control.Flags & 1;
    params.GIF_IsInterlaced = d.Interlaced;
    params.GIF_Disposal = (control.Flags >> 2) & 7;
    params.BitsPerSample = tableBits;
    // Only the table's declared entries go to ColorMap, and none when the frame has neither a
    // local nor a global table.
    params.ColorMap.assign(colours.begin(), colours.begin() + (hasTable ? (1 << tableBits) : 0));

    // Header-only reading still consumes the LZW minimum code size byte and the data sub-blocks,
    // so the walk in ReadGif resumes at the next block.
    if (headerOnly) {
        uint8_t minimum = 0;
        stream.Read(&minimum, 1);
        SkipSubBlocks(stream);
        return;
    }
    // A two-entry table of exactly black then white is delivered as 1-bit ov1g; this case also
    // escapes the huge-side check below.
    const bool blackWhite = tableBits == 1 && colours[0] == TRGB{0, 0, 0} && colours[1] == TRGB{255, 255, 255};
    if (!blackWhite && (d.Width > kHugeFrameSide || d.Height > kHugeFrameSide) &&
        stream.Size() - stream.Position() < kHugeFrameMinimumData) {
        progress.Fail("GIF frame size is not plausible");
        return;
    }
    const int64_t pixels = int64_t(d.Width) * d.Height;
    // The cost follows the data: an LZW code takes at least 3 bits and gives at most 4096 pixels,
    // so a frame larger than the rest of the file could ever fill is not believed.
    const int64_t dataLeft = std::max<int64_t>(stream.Size() - stream.Position(), 0);
    // With 100 bytes left the limit is (800 / 3 + 1) × 4096 = 267 × 4096 = 1,093,632 pixels; a
    // 2000 × 1000 frame is refused.
    if (pixels > (dataLeft * 8 / 3 + 1) * 4096) {
        progress.Fail("GIF frame size is not plausible");
        return;
    }
    // A zero width or height gives no pixels.
    if (pixels <= 0 || pixels >= kMaxFramePixels) {
        progress.Fail(pixels <= 0 ? "GIF frame is empty" : "GIF frame is too large");
        return;
    }
    std::vector<uint8_t> indices;
    try {
        // Allocation failure is caught here, so no exception leaves the reader.
        indices.assign(size_t(pixels), 0);
    } catch (const std::bad_alloc&) {
        progress.Fail("Not enough memory for the GIF frame");
        return;
    }
    const int64_t before = stream.Position();
    bool damaged = false;
    const int64_t placed = DecodeLzw(stream, d.Height, d.Width, false, indices.data(), d.Interlaced, &damaged);
    // If the decoder consumed no byte, the frame had no data to decode.
    if (stream.Position() == before) {
        progress.Fail("GIF image data cannot be decoded");
        return;
    }
    // Data that ended early or turned unreadable: the pixels it reached are shown, as browsers do.
    if (placed < pixels || damaged) ++params.GIF_WarningCount;
    progress.Progress(70);

    TGifFrameIndices own;
    // With raw given, the caller's struct receives the indices and no bitmap or mask is filled, as
    // the condition on the last line shows.
    TGifFrameIndices& frame = raw ? *raw : own;
    frame.Indices = std::move(indices);
    frame.Colours = colours;
    // Black-and-white frames become 1-bit; otherwise NativePixelFormat selects 8-bit palette
    // indices over 24-bit colour.
    frame.Format = blackWhite ? ov1g : params.NativePixelFormat ? ov8p : ov24RGB;
    frame.TableBits = tableBits;
    frame.Width = d.Width, frame.Height = d.Height;
    // -1 when transparency is ignored or the frame's control flag is clear, so no index can match
    // it.
    frame.Transparent = !ignoreTransparency && params.GIF_HasTransparency ? control.TransparentIndex : -1;
    frame.Decoded = true;
    // -1 stands for a frame whose data reached every pixel; ReachedInRow then gives whole rows.
    frame.Reached = placed < pixels ? placed : -1;
    frame.Interlaced = d.Interlaced;
    if (!raw && !FillGifFrame(frame, bitmap, mask)) progress.Fail("Not enough memory for the GIF frame");
}

}  // namespace

// Interlaced data arrives in four passes: every 8th row from 0, every 8th from 4, every 4th from
// 2, then the odd rows. order is the row's position in that sequence. For h = 10, rows 0 and 8
// come first (pass0 = 2), then row 4 (pass1 = 1), rows 2 and 6 (pass2 = 2) and rows 1 to 9 odd.
// Row 6 gets order 2 + 1 + 1 = 4 and row 5 gets 2 + 1 + 2 + 2 = 7.
int ReachedInRow(const TGifFrameIndices& frame, int y) {
    const int w = frame.Width, h = frame.Height;
    if (frame.Reached < 0) return w;
    // The row's place in reading order.
    int64_t order = y;
    if (frame.Interlaced) {
        const int64_t pass0 = (h + 7) / 8, pass1 = (h + 3) / 8, pass2 = (h + 1) / 4;
        if (y % 8 == 0) order = y / 8;
        else if (y % 8 == 4) order = pass0 + y / 8;
        else if (y % 4 == 2) order = pass0 + pass1 + y / 4;
        else order = pass0 + pass1 + pass2 + y / 2;
    }
    // With Reached 25, width 10 and order 2, 25 − 20 = 5 pixels of the row were reached; earlier
    // rows clamp to 10 and later ones to 0.
    return int(std::clamp<int64_t>(frame.Reached - order * w, 0, w));
}

// The mask is rebuilt on every call. A pixel is clear (0) when its index equals Transparent or
// lies past the data's reach, and opaque (255) otherwise.
bool FillGifFrame(const TGifFrameIndices& frame, TOVBitmap& bitmap, std::unique_ptr<TOVBitmap>* mask) {
    const int w = frame.Width, h = frame.Height;
    if (!bitmap.Allocate(w, h, frame.Format)) return false;
    // Reset first, so a mask from an earlier frame never survives when this frame needs none.
    if (mask) mask->reset();
    if ((frame.Transparent >= 0 || frame.Reached >= 0) && mask) {
        auto m = std::make_unique<TOVBitmap>();
        m->SetLocation(ovMemory);
        bool anyTransparent = false;
        // If the mask cannot be allocated, the frame is delivered without one and the call still
        // succeeds.
        if (m->Allocate(w, h, ov8g)) {
            for (int y = 0; y < h; ++y) {
                const uint8_t* in = &frame.Indices[size_t(y) * size_t(w)];
                uint8_t* out = m->ScanLine(y);
                const int reached = ReachedInRow(frame, y);
                for (int x = 0; x < w; ++x) {
                    const bool clear = in[x] == frame.Transparent || x >= reached;
                    out[x] = clear ? 0 : 255;
                    anyTransparent |= clear;
                }
            }
            // A mask in which every pixel is opaque is dropped, so callers get a mask only when
            // something shows through.
            if (anyTransparent) *mask = std::move(m);
        }
    }
    if (frame.Format == ov8p) {
        // All 256 colours are copied; SetPaletteUsed limits the count in use to the table's
        // declared size.
        bitmap.Palette().assign(frame.Colours.begin(), frame.Colours.end());
        bitmap.SetPaletteUsed(1 << frame.TableBits);
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &frame.Indices[size_t(y) * size_t(w)];
        uint8_t* out = bitmap.ScanLine(y);
        if (frame.Format == ov1g) {
            // Bits are packed from the most significant end and only the index's low bit counts. x
            // = 10 sets bit 0x20 of byte 1.
            std::memset(out, 0, size_t((w + 7) / 8));
            for (int x = 0; x < w; ++x)
                if (in[x] & 1) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if (frame.Format == ov8p) {
            std::memcpy(out, in, size_t(w));
        } else {
            for (int x = 0; x < w; ++x, out += 3) {
                const TRGB& c = frame.Colours[in[x]];
                // 24-bit rows are written blue, green, red.
                out[0] = c.b, out[1] = c.g, out[2] = c.r;
            }
        }
    }
    return true;
}

// frameCount counts image descriptors as they pass, selected or not. A failure goes through
// progress.Fail, which also ends the loop through Aborting.
void ReadGif(TOVStream& stream, TOVBitmap& bitmap, int& frameCount, bool ignoreTransparency,
             std::unique_ptr<TOVBitmap>* mask, bool headerOnly, TProgressRec& progress, TIOParams& params,
             TGifResume* resume, TGifFrameIndices* raw) {
    frameCount = 0;
    if (mask) mask->reset();
    params.GIF_CommentList.clear();  // the comments this walk sees, once
    progress.Progress(0);
    if (progress.Aborting()) return;
    uint8_t header[13];
    // Only the first three bytes are checked; bytes 3 to 5 hold the version, which is kept with
    // the signature.
    if (stream.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) {
        progress.Fail("Not a GIF file");
        return;
    }
    params.GIF_Signature.assign(reinterpret_cast<const char*>(header), 6);
    params.GIF_ScreenWidth = Le16(header + 6);
    params.GIF_ScreenHeight = Le16(header + 8);
    params.GIF_AspectRatio = header[12];
    params.DpiX = GlobalSettings().DefaultDpiX();
    params.DpiY = GlobalSettings().DefaultDpiY();
    params.SamplesPerPixel = 1;

    TColourTable global{};
    // Bit 7 of the flags byte marks a global table and the low three bits give its size: 0x87
    // means 1 << 8 = 256 entries.
    const bool hasGlobal = header[10] & 0x80;
    const int globalBits = (header[10] & 7) + 1;
    if (hasGlobal) {
        ReadColourTable(stream, 1 << globalBits, global);
        params.GIF_BackgroundColor = ColorOf(global[header[11]]);
        // A file with nothing after its colour table has no frame to offer.
        if (stream.Position() >= stream.Size()) {
            progress.Fail("GIF file ends after its colour table");
            return;
        }
    }

    // A walk from the start sees the extension that says how often the animation plays (or that
    // there is none: then once); a resumed walk leaves what the caller knows.
    if (resume && resume->Offset > 0 && stream.Seek(resume->Offset, TSeekOrigin::soBeginning) >= 0)
        frameCount = resume->Frame;
    else
        params.GIF_LoopCount = 1;
    // Filled only by control extensions seen while the selected frame is next, so an earlier
    // frame's values never reach it. If the selected frame has none, the defaults hold.
    TGraphicControl control;
    bool decoded = false;
    while (!progress.Aborting()) {
        // A failed read counts as the trailer, so the end of data ends the walk.
        uint8_t introducer = ';';
        if (stream.Read(&introducer, 1) != 1) introducer = ';';
        if (introducer == '!') {
            uint8_t label = 0;
            if (stream.Read(&label, 1) != 1) break;
            // Extension 0xF9 is the graphic control block. block is zeroed, so a block shorter
            // than four bytes leaves the missing fields 0.
            if (label == 0xF9 && frameCount == params.ImageIndex) {
                uint8_t size = 0, block[255] = {};
                if (stream.Read(&size, 1) != 1 || stream.Read(block, size) != size) break;
                control.Flags = block[0];
                control.Delay = Le16(block + 1);
                control.TransparentIndex = block[3];
                // Consumes the zero terminator after the fixed block, and any further sub-blocks.
                SkipSubBlocks(stream);  // the terminator
            } else if (label == 0xFF) {
                ReadApplicationExtension(stream, params);
            } else if (label == 0xFE) {
                uint8_t length = 0;
                char text[255];
                while (stream.Read(&length, 1) == 1 && length != 0) {
                    const int64_t got = stream.Read(text, length);
                    // Each comment sub-block becomes one list entry; sub-blocks that start with a
                    // zero byte are dropped.
                    if (got > 0 && text[0] != 0) params.GIF_CommentList.emplace_back(text, size_t(got));
                    if (got < length) break;
                }
            } else {
                SkipSubBlocks(stream);
            }
        } else if (introducer == ',') {
            uint8_t desc[9];
            if (stream.Read(desc, 9) != 9) break;
            TFrameDescriptor d;
            // Each value is a little-endian 16-bit field: left, top, width, height, then the flags
            // byte.
            d.Left = Le16(desc), d.Top = Le16(desc + 2), d.Width = Le16(desc + 4), d.Height = Le16(desc + 6);
            d.LocalTable = desc[8] & 0x80;
            d.Interlaced = desc[8] & 0x40;
            d.LocalBits = (desc[8] & 7) + 1;
            TColourTable local{};
            // The local table is read even for frames that are skipped, to move the stream past
            // it.
            if (d.LocalTable) ReadColourTable(stream, 1 << d.LocalBits, local);
            if (frameCount == params.ImageIndex) {
                const bool useLocal = d.LocalTable;
                // A local table takes precedence over the global one; without either, the frame
                // gets an empty ColorMap and a black table.
                DecodeSelectedFrame(stream, d, useLocal ? local : global, useLocal ? d.LocalBits : globalBits,
                                    useLocal || hasGlobal, control, bitmap, ignoreTransparency, mask, headerOnly,
                                    progress, params, raw);
                // Set even when DecodeSelectedFrame failed, since that failure already shows
                // through progress.
                decoded = true;
                if (resume) {
                    resume->FrameEnd = stream.Position();
                    // With the count already known, the walk stops after this frame instead of
                    // reading to the trailer.
                    if (resume->KnownCount > 0) {
                        frameCount = resume->KnownCount;
                        break;
                    }
                }
            } else {
                // Skipped frames consume the LZW minimum code size byte and then the data
                // sub-blocks.
                uint8_t minimum = 0;
                stream.Read(&minimum, 1);
                SkipSubBlocks(stream);
            }
            ++frameCount;
        } else if (introducer == ';') {
            break;
        }
        // Any other byte between blocks is passed over.
    }
    params.ImageCount = frameCount;
    // ImageIndex −1, as CountGifFrames uses, never matches, so only header-only walks end without
    // this failure.
    if (!decoded && !progress.Aborting() && !headerOnly) progress.Fail("GIF has no frame " + std::to_string(params.ImageIndex));
    if (!progress.Aborting()) progress.Progress(100);
}

// The walk uses its own abort flag, header-only reading and an ImageIndex that matches no frame.
// The count is what the walk had seen when it ended, and the stream returns to where it stood.
int CountGifFrames(TOVStream& stream) {
    const int64_t start = stream.Position();
    TIOParams params;
    params.ImageIndex = -1;  // no frame is decoded
    TOVBitmap unused;
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.AbortingFlag = &aborting;
    int count = 0;
    ReadGif(stream, unused, count, true, nullptr, true, progress, params);
    stream.SetPosition(start);
    return count;
}

// An exception from opening or reading the file gives 0 frames.
int CountGifFrames(const std::string& fileName) {
    try {
        TOVFileStream file(fileName, TFileOpenMode::fmOpenRead);
        return CountGifFrames(file);
    } catch (const std::exception&) {
        return 0;
    }
}
