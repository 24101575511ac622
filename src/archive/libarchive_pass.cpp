/*
 * Wraps one libarchive read handle per TLibArchivePass. Construction enables the formats and
 * filters for the kind. It then opens either a TOVStream, through TSource's read, skip and seek
 * callbacks, or a list of volume files. Next reads headers in order into TLibArchiveEntry, and
 * ReadData decodes the current entry's data, filling sparse holes with zeros. A process-wide
 * counter records every pass started.
 */
#include "archive/libarchive_pass.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <atomic>
#include <vector>

#include "core/stream.h"
#include "platform/exceptions.h"

namespace {

// Incremented once per Support call, so once per pass constructed, even one whose open then fails.
std::atomic<uint64_t> g_passes{0};

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

uint64_t FileTimeOf(time_t seconds, long nanoseconds) {
    if (seconds <= 0) return 0;  // libarchive's 0 means "not stored" for most formats
    // Example: 1 s and 500 ns give 116444736000000000 + 10000000 + 5. Times at or before 1970 also
    // read as absent, and remainders under 100 ns are dropped.
    return kUnixEpochAsFileTime + uint64_t(seconds) * 10000000ull + uint64_t(nanoseconds / 100);
}

std::string ErrorText(archive* a, const char* fallback) {
    const char* text = a ? archive_error_string(a) : nullptr;
    // The fallback is used when there is no handle, or when libarchive gives no text or an empty
    // one.
    return text && *text ? std::string(text) : std::string(fallback);
}

// No trailing "/", no leading "./": as the plug-in lists paths.
std::string NormalPath(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    return path;
}

}  // namespace

// libarchive pulls the bytes through callbacks; the source stream is read forward (skips and
// the seeks that RAR asks for go through its Seek).
struct TLibArchivePass::TSource {
    TOVStream& stream;
    // One 256 KiB buffer is reused by every Read, so a block handed to libarchive stays valid only
    // until the next Read.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(256 * 1024);

    static la_ssize_t Read(archive*, void* self, const void** out) {
        auto& source = *static_cast<TSource*>(self);
        const int64_t got = source.stream.Read(source.buffer.data(), int64_t(source.buffer.size()));
        *out = source.buffer.data();
        // A negative count from the stream is fatal to libarchive, and zero marks the end of the
        // data.
        return got < 0 ? ARCHIVE_FATAL : la_ssize_t(got);
    }
    static la_int64_t Skip(archive*, void* self, la_int64_t request) {
        auto& source = *static_cast<TSource*>(self);
        const int64_t from = source.stream.Position();
        const int64_t size = source.stream.Size();
        // Clamps the target to the stream's size and never moves backwards. At 100 of 120, a
        // 50-byte skip goes to 120 and returns 20; at or past the end it returns 0.
        const int64_t to = std::min<int64_t>(from + request, std::max<int64_t>(size, from));
        return source.stream.Seek(to, TSeekOrigin::soBeginning) < 0 ? 0 : to - from;
    }
    static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
        auto& source = *static_cast<TSource*>(self);
        // Any whence other than SEEK_SET or SEEK_CUR counts from the end.
        const TSeekOrigin origin = whence == SEEK_SET   ? TSeekOrigin::soBeginning
                                   : whence == SEEK_CUR ? TSeekOrigin::soCurrent
                                                        : TSeekOrigin::soEnd;
        const int64_t at = source.stream.Seek(offset, origin);
        return at < 0 ? ARCHIVE_FATAL : at;
    }
};

void TLibArchivePass::Support(TKind kind) {
    ++g_passes;
    archive_ = archive_read_new();
    if (!archive_) throw EOV7zException("Out of memory", TOVErrorKind::OutOfMemory);
    // Rar enables RAR and RAR 5 only. Every other kind enables the gzip, bzip2 and xz filters with
    // the tar and GNU tar formats.
    if (kind == TKind::Rar) {
        archive_read_support_format_rar(archive_);
        archive_read_support_format_rar5(archive_);
    } else {
        archive_read_support_filter_gzip(archive_);
        archive_read_support_filter_bzip2(archive_);
        archive_read_support_filter_xz(archive_);
        archive_read_support_format_tar(archive_);
        archive_read_support_format_gnutar(archive_);
    }
}

void TLibArchivePass::Opened(int result) {
    if (result == ARCHIVE_OK) return;
    const std::string error = ErrorText(archive_, "The data is not an archive of a known kind");
    // The handle is freed here because a constructor that throws never runs the destructor.
    // Nulling it keeps the member from dangling.
    archive_read_free(archive_);
    archive_ = nullptr;
    throw EOV7zException(error);
}

TLibArchivePass::TLibArchivePass(TOVStream& source, TKind kind) : source_(std::make_unique<TSource>(TSource{source})) {
    Support(kind);
    // Every pass rewinds the stream, so it starts from the first byte whatever an earlier pass
    // left. The callbacks are all set before archive_read_open1.
    source.Seek(0, TSeekOrigin::soBeginning);
    archive_read_set_callback_data(archive_, source_.get());
    archive_read_set_read_callback(archive_, &TSource::Read);
    archive_read_set_skip_callback(archive_, &TSource::Skip);
    archive_read_set_seek_callback(archive_, &TSource::Seek);
    Opened(archive_read_open1(archive_));
}

TLibArchivePass::TLibArchivePass(const std::vector<std::string>& volumes, TKind kind) {
    Support(kind);
    std::vector<const char*> names;
    for (const std::string& volume : volumes) names.push_back(volume.c_str());
    names.push_back(nullptr);
    // The name list is null-terminated as archive_read_open_filenames requires, and the volumes
    // are read as one archive in 256 KiB blocks.
    Opened(archive_read_open_filenames(archive_, names.data(), 256 * 1024));
}

TLibArchivePass::~TLibArchivePass() {
    if (archive_) archive_read_free(archive_);
}

bool TLibArchivePass::Next(TLibArchiveEntry& out) {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(archive_, &entry);
    if (result == ARCHIVE_EOF) return false;
    // Warnings are accepted along with the entry. Only failed or fatal results, or a missing
    // entry, throw.
    if (result < ARCHIVE_WARN || !entry) throw EOV7zException(ErrorText(archive_, "Damaged archive header"));
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = archive_entry_pathname(entry);
    // Prefers libarchive's UTF-8 pathname, then the raw bytes, then empty text.
    out.Path = NormalPath(utf8 ? utf8 : raw ? raw : "");
    out.IsFolder = archive_entry_filetype(entry) == AE_IFDIR;
    out.Size = archive_entry_size_is_set(entry) ? int64_t(archive_entry_size(entry)) : 0;
    out.IsEncrypted = archive_entry_is_encrypted(entry) != 0;
    out.IsLink = archive_entry_filetype(entry) == AE_IFLNK;
    const char* target = out.IsLink ? archive_entry_symlink_utf8(entry) : nullptr;
    if (out.IsLink && !target) target = archive_entry_symlink(entry);
    out.LinkTarget = target ? target : "";
    const char* hardLink = archive_entry_hardlink_utf8(entry);
    if (!hardLink) hardLink = archive_entry_hardlink(entry);
    out.HardLinkTarget = hardLink ? NormalPath(hardLink) : std::string();
    out.SizeKnown = archive_entry_size_is_set(entry) != 0;
    out.IsSparse = archive_entry_sparse_count(entry) > 0;
    out.Mode = uint32_t(archive_entry_perm(entry)) & 07777;
    // ModeKnown is judged from the whole mode, type bits included, so a file with no permission
    // bits still counts as known.
    out.ModeKnown = archive_entry_mode(entry) != 0;
    out.EditTime = archive_entry_mtime_is_set(entry) ? FileTimeOf(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)) : 0;
    out.CreateTime =
        archive_entry_birthtime_is_set(entry) ? FileTimeOf(archive_entry_birthtime(entry), archive_entry_birthtime_nsec(entry)) : 0;
    return true;
}

std::string TLibArchivePass::ReadData(const std::function<bool(const void* data, size_t size)>& consumer,
                                      int64_t sparseSize) {
    // written counts every byte delivered, zeros included, so it is the offset where the next
    // block should start.
    la_int64_t written = 0;
    static const std::vector<uint8_t> zeros(64 * 1024);
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(archive_, &block, &size, &offset);
        if (result < ARCHIVE_WARN && result != ARCHIVE_EOF) return ErrorText(archive_, "Data error");
        if (result == ARCHIVE_EOF) {
            // The default sparseSize of -1 is never above written, so an entry that is not sparse
            // ends at its last block.
            if (sparseSize <= written) return {};
            offset = sparseSize;  // a hole to the end
            size = 0;
        }
        // Sparse tar items come as blocks with gaps between them: the gaps read as zeros.
        while (offset > written) {
            // Gaps go out in chunks of the shared 64 KiB zero buffer. Example: blocks at 0 (10
            // bytes) and 100 (5 bytes) with sparseSize 200 give 10 data, 90 zeros, 5 data, then 95
            // zeros at the end.
            const size_t gap = size_t(std::min<la_int64_t>(offset - written, la_int64_t(zeros.size())));
            // A consumer that stops also gets empty text back, so the caller must tell the stop
            // apart by its own state.
            if (!consumer(zeros.data(), gap)) return {};
            written += la_int64_t(gap);
        }
        if (result == ARCHIVE_EOF) return {};
        if (size > 0 && !consumer(block, size)) return {};
        written += la_int64_t(size);
    }
}

uint64_t LibArchivePasses() { return g_passes.load(); }
