/*
 * Wraps one libjpeg decompression record with two managers: a source manager that pulls 64 KiB
 * blocks from a TOVStream, and an error manager that records the fatal message and jumps back
 * instead of exiting. The constructor wires both managers into the record. ReadHeader,
 * StartDecompress, ReadScanline and FinishDecompress must then be called in libjpeg's order. Each
 * of them sets its own setjmp, so a fatal error inside libjpeg makes that very call return false.
 * Both managers share the caller's progress record and set Aborting on a fatal error or on a
 * stream that is empty from its start.
 */
#include "codecs/jpeg_native.h"

#include <cstring>

#include <jerror.h>

#include "core/stream.h"
#include "image/progress_rec.h"

namespace {

constexpr size_t kInputBlock = 65536;
// Handed to libjpeg in place of file data once the stream runs dry.
const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

// The functions below that call libjpeg keep only trivially destructible locals: libjpeg's
// error exit jumps back to their setjmp.

void TOVNativeJPEG::ErrorExit(j_common_ptr cinfo) {
    // The cast holds because pub is the first member of ErrorManager, and the constructor passes
    // &error_.pub as the record's err.
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = err->pub.msg_code;
    (*err->pub.format_message)(cinfo, err->text);
    // Aborting is set before the jump, so a caller that only checks progress still sees the read
    // as failed.
    if (err->progress) err->progress->SetAborting();
    // Lands in whichever libjpeg-calling method set jump most recently; that method then answers
    // false.
    std::longjmp(err->jump, 1);
}

void TOVNativeJPEG::EmitMessage(j_common_ptr cinfo, int level) {
    // Only warnings (negative levels) are kept; nothing is ever printed, since OutputMessage is
    // empty.
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->pub.num_warnings++;
    err->lastWarning = err->pub.msg_code;
}

void TOVNativeJPEG::InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<SourceManager*>(cinfo->src)->startOfFile = true;
}

boolean TOVNativeJPEG::FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    int64_t got = 0;
    try {
        got = src->stream->Read(src->buffer, int64_t(kInputBlock));
    } catch (...) {
        got = 0;  // an unreadable stream ends like a short one
    }
    if (got <= 0) {
        // Running dry before any byte was read is a failure rather than a truncation, so only then
        // is Aborting set.
        if (src->startOfFile && src->progress) src->progress->SetAborting();
        // An end-of-image marker lets libjpeg finish a truncated file with the rows it has.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kFakeEndOfImage;
        src->pub.bytes_in_buffer = 2;
    } else {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = size_t(got);
    }
    src->startOfFile = false;
    return TRUE;
}

void TOVNativeJPEG::SkipInputData(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    if (count <= 0) return;
    // Refills until the skip ends inside the buffer. For example, a count of 70000 with 1000 bytes
    // left goes to 69000, then to 3464 after one full block, and then fits. Past the stream's end,
    // each refill supplies only the two fake bytes.
    while (size_t(count) > src->pub.bytes_in_buffer) {
        count -= long(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

namespace {

bool CreateDecompress(jpeg_decompress_struct* info, jpeg_error_mgr* err, std::jmp_buf* jump) {
    info->err = err;
    // setjmp sits in its own small function, so an error raised inside jpeg_create_decompress
    // makes this function return false.
    if (setjmp(*jump)) return false;
    jpeg_create_decompress(info);
    return true;
}

}  // namespace

TOVNativeJPEG::TOVNativeJPEG(TOVStream& stream, TProgressRec& progress) : buffer_(kInputBlock) {
    jpeg_std_error(&error_.pub);
    error_.pub.error_exit = ErrorExit;
    error_.pub.emit_message = EmitMessage;
    error_.pub.output_message = OutputMessage;
    // -1 means no fatal error. The reader treats a failed row with a code below 0 as the caller's
    // stop.
    error_.code = -1;
    error_.progress = &progress;
    // The error manager must be installed before jpeg_create_decompress, because that call can
    // already raise an error.
    created_ = CreateDecompress(&info_, &error_.pub, &error_.jump);
    if (!created_) return;

    source_.pub.init_source = InitSource;
    source_.pub.fill_input_buffer = FillInputBuffer;
    source_.pub.skip_input_data = SkipInputData;
    source_.pub.resync_to_restart = jpeg_resync_to_restart;
    source_.pub.term_source = TermSource;
    source_.stream = &stream;
    source_.buffer = buffer_.data();
    source_.progress = &progress;
    // The source is attached only after the record has been created.
    info_.src = &source_.pub;
}

TOVNativeJPEG::~TOVNativeJPEG() {
    // A record that failed to be created holds nothing to destroy.
    if (created_) jpeg_destroy_decompress(&info_);
}

bool TOVNativeJPEG::ReadHeader() {
    if (setjmp(error_.jump)) return false;
    // The 0xFFFF limit keeps each saved marker whole. Markers must be registered before
    // jpeg_read_header for libjpeg to save them.
    jpeg_save_markers(&info_, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&info_, JPEG_APP0 + m, 0xFFFF);
    // With TRUE, a stream that holds only tables is raised as an error instead of returning
    // JPEG_HEADER_TABLES_ONLY.
    return jpeg_read_header(&info_, TRUE) == JPEG_HEADER_OK;
}

bool TOVNativeJPEG::StartDecompress() {
    if (setjmp(error_.jump)) return false;
    jpeg_start_decompress(&info_);
    return true;
}

bool TOVNativeJPEG::ReadScanline(uint8_t* row) {
    if (setjmp(error_.jump)) return false;
    JSAMPROW rows[1] = {row};
    // A call that delivers no row counts as a failure.
    return jpeg_read_scanlines(&info_, rows, 1) == 1;
}

bool TOVNativeJPEG::FinishDecompress() {
    if (setjmp(error_.jump)) return false;
    jpeg_finish_decompress(&info_);
    return true;
}

void TOVNativeJPEG::AbortDecompress() {
    // Frees the decode state but keeps the record itself, which the destructor then releases.
    if (created_) jpeg_abort_decompress(&info_);
}
