/*
 * Wraps one libpng read structure around a TOVStream. The object itself serves as libpng's error
 * and I/O pointer: ReadFn pulls bytes from the stream, and ErrorFn records the message and jumps
 * back. Each public call runs its libpng work inside a small Guarded function whose setjmp catches
 * that jump, then copies the recorded text into error_. Calls follow libpng's order: ReadInfo,
 * SetTransforms, ReadRow for each row of each pass, then ReadEnd.
 */
#include "codecs/png_native.h"

#include <csetjmp>
#include <cstring>

#include "core/stream.h"

// The functions below that call libpng keep only trivially destructible locals: libpng's error
// procedure jumps back to their setjmp.

void TOVNativePngR::ErrorFn(png_structp png, png_const_charp message) {
    auto* self = static_cast<TOVNativePngR*>(png_get_error_ptr(png));
    // The buffer starts zeroed, strncpy pads, and at most 127 bytes are copied, so the text stays
    // terminated; a longer message is cut.
    std::strncpy(self->errorText_, message ? message : "PNG error", sizeof self->errorText_ - 1);
    png_longjmp(png, 1);
}

void TOVNativePngR::ReadFn(png_structp png, png_bytep data, size_t length) {
    auto* self = static_cast<TOVNativePngR*>(png_get_io_ptr(png));
    int64_t got = 0;
    // An exception must not unwind through libpng's C frames, so it is turned into a failed read.
    try {
        got = self->stream_.Read(data, int64_t(length));
    } catch (...) {
        got = -1;
    }
    if (got == int64_t(length)) return;
    self->truncated_ = got >= 0;  // the data ended (a read that failed is an input error)
    // png_error calls ErrorFn, which longjmps out of this function, so nothing after this line
    // runs.
    png_error(png, got >= 0 ? "The data ends before the picture does" : "Read Error");
}

TOVNativePngR::TOVNativePngR(TOVStream& stream) : stream_(stream) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, ErrorFn, WarningFn);
    // A failed creation leaves png_ or info_ null, which Created() reports; the other calls need
    // both.
    if (!png_) return;
    info_ = png_create_info_struct(png_);
    if (!info_) return;
    png_set_read_fn(png_, this, ReadFn);
    // Benign errors (among them extra compressed data after the last row) do not end the read.
    png_set_benign_errors(png_, 1);
}

TOVNativePngR::~TOVNativePngR() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

namespace {

bool GuardedReadInfo(png_structp png, png_infop info, TPngHeader* h) {
    // setjmp answers nonzero only when ErrorFn jumps back here from inside png_read_info.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 w = 0, ht = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &ht, &depth, &type, &interlace, nullptr, nullptr);
    h->Width = w, h->Height = ht, h->BitDepth = depth, h->ColorType = type, h->Interlace = interlace;
    return true;
}

int GuardedTransforms(png_structp png, png_infop info, const TOVNativePngR::TTransforms* t) {
    // The transforms must be set before png_read_update_info, which fixes the row layout that
    // Channels() and png_get_rowbytes then report. The pass count is 1, or 7 for Adam7
    // interlacing, so 0 means failure.
    if (setjmp(png_jmpbuf(png))) return 0;
    if (t->Expand) png_set_expand(png);
    if (t->Strip16) png_set_strip_16(png);
    if (t->Packing) png_set_packing(png);
    if (t->GrayToRGB) png_set_gray_to_rgb(png);
    if (t->BGR) png_set_bgr(png);
    if (t->Swap) png_set_swap(png);
    if (t->TRNSToAlpha) png_set_tRNS_to_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

bool GuardedReadRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool GuardedReadEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool TOVNativePngR::ReadInfo(TPngHeader& header) {
    if (GuardedReadInfo(png_, info_, &header)) return true;
    error_ = errorText_;
    return false;
}

int TOVNativePngR::SetTransforms(const TTransforms& t) {
    const int passes = GuardedTransforms(png_, info_, &t);
    if (!passes) error_ = errorText_;
    return passes;
}

bool TOVNativePngR::ReadRow(uint8_t* row) {
    if (GuardedReadRow(png_, row)) return true;
    error_ = errorText_;
    return false;
}

bool TOVNativePngR::ReadEnd() {
    if (GuardedReadEnd(png_)) return true;
    error_ = errorText_;
    return false;
}
