/*
 * Runs archive extractions for the thumbnail view, one at a time, on a worker thread. The three
 * extract calls all end in ExtractFromArchive. It resets the result state, records the job in job_
 * and starts Run on worker_. Run reports progress and its outcome back to the GUI thread through
 * queued calls on this object. Finished joins the worker. When the plug-in wanted a password,
 * Finished asks for one on the GUI thread and starts Run again from job_; otherwise it records the
 * result and EndOfWork clears busy_ and fires the callbacks.
 */
#include "mview/ovanta_mio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/safe_output_path.h"
#include "archive/seven_zip_reader.h"
#include "core/string_utils.h"
#include "mview/ovanta_mview.h"

TOvantaMIO::TOvantaMIO(TOVCustomMView* view) : AttachedMView(view) {}

TOvantaMIO::~TOvantaMIO() {
    // Set before the join, so a running Run answers E_ABORT at the plug-in's next progress report
    // instead of the destructor waiting for the whole extraction.
    aborting_ = true;
    JoinWorker();
}

void TOvantaMIO::JoinWorker() {
    // A worker that has ended but was not joined is still joinable; a default-constructed or
    // already joined thread is skipped, since joining it would throw.
    if (worker_.joinable()) worker_.join();
}

bool TOvantaMIO::ExtractArchiveEntries(const std::string& archive, bool selectedOnly, const std::string& destination,
                                       bool keepPaths, const std::string& password) {
    // Without a selection request, or with no view to ask, the whole archive is extracted: an
    // empty list with all set.
    if (!selectedOnly || !AttachedMView) return ExtractFromArchive(archive, {}, true, destination, keepPaths, password);
    // The selection in entry order; each entry knows its archive item (folders known only from
    // deeper paths have none and write nothing).
    std::vector<int32_t> items;
    const int count = AttachedMView->MultiSelectedCount();
    items.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        const int64_t item = AttachedMView->EntryUserValue(AttachedMView->MultiSelectedIndex(k));
        // Negative user values and values beyond int32 are dropped, so a selection of only such
        // folders gives an empty list, which ExtractFromArchive reports as nothing to extract.
        if (item >= 0 && item <= INT32_MAX) items.push_back(int32_t(item));
    }
    return ExtractFromArchive(archive, std::move(items), false, destination, keepPaths, password);
}

bool TOvantaMIO::ExtractArchiveEntry(const std::string& entryPath, int index, const std::string& destination,
                                     bool keepPaths, const std::string& password) {
    std::string archive, inner;
    // A path that does not split into an archive and an inner part is taken as the archive itself,
    // and the given index is kept.
    if (!SplitArchivePath(entryPath, false, archive, inner)) archive = entryPath;
    if (!inner.empty() && inner != "/") {
        // The entry named by the path, whatever index was given.
        try {
            index = TOVArchiveCatalog::Open(archive)->IndexOfPath(inner);
        } catch (const std::exception&) {
            // A catalogue that cannot be opened gives -1, which ExtractFromArchive reports as "No
            // such item in the archive".
            index = -1;
        }
    }
    return ExtractFromArchive(archive, {index}, false, destination, keepPaths, password);
}

bool TOvantaMIO::ExtractFromArchive(const std::string& archive, std::vector<int32_t> indices, bool all,
                                    const std::string& destination, bool keepPaths, const std::string& password) {
    // busy_ stays set from here until EndOfWork, across any password retries, so a second call is
    // refused meanwhile.
    if (busy_) return false;
    aborting_ = false;
    succeeded_ = false;
    lastError_.clear();
    writtenPath_.clear();
    busy_ = true;
    std::vector<uint32_t> items;
    bool valid = true;
    for (int32_t index : indices) {
        // One negative index makes the whole request invalid, while the others are still
        // collected.
        if (index < 0) valid = false;
        else items.push_back(uint32_t(index));
    }
    if (!all && (items.empty() || !valid)) {
        // Nothing to extract (an empty selection) or an item that does not exist.
        Finished(false, items.empty() && valid ? std::string() : std::string("No such item in the archive"), false, 0);
        // Finished has already run synchronously here, clearing busy_ and calling OnFinishWork,
        // yet the caller still gets false.
        return false;
    }
    if (!all && items.size() == 1) {
        // The path the one item will have (what the open command opens).
        try {
            const auto catalog = TOVArchiveCatalog::Open(archive);
            // Example: parts {a, b.jpg} give "a/b.jpg" under the destination with keepPaths,
            // otherwise just "b.jpg".
            const std::vector<std::string> parts = SafePathParts(std::string(catalog->ItemPath(int32_t(items[0]))));
            if (!parts.empty()) {
                std::string relative = parts.back();
                if (keepPaths) {
                    relative.clear();
                    for (const std::string& p : parts) relative += (relative.empty() ? "" : "/") + p;
                }
                writtenPath_ = ov::IncludeTrailingPathDelimiter(destination) + relative;
            }
        } catch (const std::exception&) {
            // No predicted path when the catalogue cannot be read; the extraction still starts.
            writtenPath_.clear();
        }
    }
    // Kept so that Finished can run the same job again with a new password.
    job_ = {archive, destination, password, items, all, keepPaths};
    // Assigning to a joinable std::thread calls std::terminate, so any earlier worker is joined
    // first.
    JoinWorker();
    worker_ = std::thread([this, archive, items, all, destination, keepPaths, password] {
        Run(archive, items, all, destination, keepPaths, password);
    });
    return true;
}

// On the worker: one pass over the items through a handle of the archive's catalogue.
void TOvantaMIO::Run(std::string archive, std::vector<uint32_t> items, bool all, std::string destination,
                     bool keepPaths, std::string password) {
    bool ok = false, passwordRequired = false;
    uint64_t generation = 0;
    std::string error;
    try {
        const auto catalog = TOVArchiveCatalog::Open(archive, password);
        // The catalogue's password generation at the start, handed to AskPassword in Finished if
        // the password fails.
        generation = catalog->PasswordGeneration();
        TOVArchiveCatalog::THandle handle = catalog->AcquireHandle();
        T7zInArchive& reader = handle.Reader();
        // An explicit password wins; otherwise one the catalogue already knows is used.
        const std::string known = password.empty() ? catalog->Password() : password;
        if (!known.empty()) reader.AssignPassword(known);
        uint64_t total = 0;
        int lastPercent = -1;
        // Runs on the worker; total and lastPercent are locals captured by reference, valid only
        // during ExtractToFolderAsking, which is why the handler is removed right after it.
        reader.SetProgressHandler(nullptr, [&](void*, I7zArchiveReader&, bool isTotal, uint64_t value) -> int32_t {
            if (isTotal) {
                total = value;
            } else if (total > 0) {
                // Example: 512 of 2048 gives 25; further reports that still round to 25 post
                // nothing.
                const int percent = int(double(value) / double(total) * 100.0);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    // The busy_ check drops progress that reaches the GUI thread after the
                    // extraction has ended.
                    QMetaObject::invokeMethod(this, [this, percent] {
                        if (busy_ && OnProgress) OnProgress(*this, percent);
                    }, Qt::QueuedConnection);
                }
            }
            return aborting_ ? int32_t(0x80004004u) : 0;  // E_ABORT stops the plug-in
        });
        // A count of -1 with all set asks for every item; otherwise the count is the list's size.
        ok = reader.ExtractToFolderAsking(items, all ? -1 : int32_t(items.size()), destination, keepPaths, false);
        reader.SetProgressHandler(nullptr, nullptr);
        if (!ok) {
            error = reader.LastExtractionError();
            // Only these two errors make Finished ask for a password.
            passwordRequired = error == kPasswordRequired || error == kWrongPassword;
        }
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // A failure without a message becomes "Cancelled" if abort was requested, else the generic
    // text.
    if (!ok && error.empty()) error = aborting_ ? "Cancelled" : "The extraction failed";
    QMetaObject::invokeMethod(this, [this, ok, error, passwordRequired, generation] {
        Finished(ok, error, passwordRequired, generation);
    }, Qt::QueuedConnection);
}

// On the GUI thread, once per extraction.
void TOvantaMIO::Finished(bool ok, std::string error, bool passwordRequired, uint64_t generation) {
    // Posting this call is the worker's last act, so the join returns quickly.
    JoinWorker();
    if (!ok && passwordRequired && !aborting_) {
        // Asked here, never on the worker; then the same extraction again.
        bool retry = false;
        try {
            const auto catalog = TOVArchiveCatalog::Open(job_.archive);
            // A given password replaces the job's, and the job runs again.
            retry = catalog->AskPassword(generation);
            if (retry) job_.password = catalog->Password();
        } catch (const std::exception&) {
            retry = false;
        }
        if (retry) {
            // busy_ stays true and no callback fires, so the caller sees one extraction however
            // many retries happen.
            worker_ = std::thread([this, job = job_] {
                Run(job.archive, job.items, job.all, job.destination, job.keepPaths, job.password);
            });
            return;
        }
    }
    succeeded_ = ok;
    lastError_ = ok ? std::string() : error;
    if (!ok) writtenPath_.clear();
    // After an extraction the abort flag tells whether it failed.
    aborting_ = !ok;
    EndOfWork();
}

void TOvantaMIO::EndOfWork() {
    busy_ = false;
    // Progress reaches 100 even after a failure, before OnFinishWork.
    if (OnProgress) OnProgress(*this, 100);
    if (OnFinishWork) OnFinishWork(*this);
}

void TOvantaMIO::WaitForEnd() {
    // Sleeps until the worker posts something (the overload with a time limit would poll instead).
    while (busy_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
