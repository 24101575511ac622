#include "shell/ovanta_mio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <set>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/folder_extraction.h"
#include "archive/password_broker.h"
#include "platform/exceptions.h"
#include "archive/safe_output_path.h"
#include "archive/seven_zip_reader.h"
#include "core/string_utils.h"
#include "mview/ovanta_mview.h"
#include "platform/error_texts.h"
#include "platform/message_box.h"

TOvantaMIO::TOvantaMIO(TOVCustomMView* view) : AttachedMView(view) {}

TOvantaMIO::~TOvantaMIO() {
    aborting_ = true;
    JoinWorker();
}

void TOvantaMIO::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

bool TOvantaMIO::ExtractArchiveEntries(bool selectedOnly, const std::string& destination, bool keepPaths,
                                       const std::string& password) {
    std::shared_ptr<TOVArchiveCatalog> catalog = AttachedMView ? AttachedMView->FilledCatalog() : nullptr;
    if (!selectedOnly || !AttachedMView) return ExtractFromCatalog(std::move(catalog), {}, true, destination, keepPaths, password);
    // The selection in entry order; each entry knows its archive item (folders known only from
    // deeper paths have none and write nothing).
    std::vector<int32_t> items;
    const int count = AttachedMView->MultiSelectedCount();
    items.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        const TOVEntryHandle item = AttachedMView->EntryArchiveItem(AttachedMView->MultiSelectedIndex(k));
        if (item.IsItem() && item.Catalog == catalog) items.push_back(item.Item);
    }
    return ExtractFromCatalog(std::move(catalog), std::move(items), false, destination, keepPaths, password);
}

bool TOvantaMIO::ExtractArchiveEntry(const TOVEntryHandle& entry, const std::string& destination, bool keepPaths) {
    return ExtractFromCatalog(entry.Catalog, {entry.IsItem() ? entry.Item : -1}, false, destination, keepPaths);
}

bool TOvantaMIO::ExtractFromCatalog(std::shared_ptr<TOVArchiveCatalog> catalog, std::vector<int32_t> indices, bool all,
                                    const std::string& destination, bool keepPaths, const std::string& password) {
    if (!catalog) return Begin({}, nullptr, {-1}, false, destination, keepPaths, password);  // no such item
    const std::string archive = catalog->FileName();
    return Begin(archive, std::move(catalog), std::move(indices), all, destination, keepPaths, password);
}

bool TOvantaMIO::Begin(std::string archive, std::shared_ptr<TOVArchiveCatalog> catalog, std::vector<int32_t> indices,
                       bool all, const std::string& destination, bool keepPaths, const std::string& password) {
    if (busy_) return false;
    aborting_ = false;
    succeeded_ = false;
    lastError_ = {};
    writtenPath_.clear();
    busy_ = true;
    std::vector<uint32_t> items;
    bool valid = true;
    for (int32_t index : indices) {
        if (index < 0) valid = false;
        else items.push_back(uint32_t(index));
    }
    if (!all && (items.empty() || !valid)) {
        // Nothing to extract (an empty selection) or an item that does not exist.
        TOutcome outcome;
        if (!items.empty() || !valid) outcome.error = {TOVErrorKind::Damaged, "No such item in the archive"};
        Finished(outcome);
        return false;
    }
    if (!all && items.size() == 1) {
        // The path the one item will have (what the open command opens).
        try {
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
            writtenPath_.clear();
        }
    }
    job_ = TJob{};
    job_.archive = std::move(archive);
    job_.catalog = std::move(catalog);
    job_.destination = destination;
    job_.password = password;
    job_.items = std::move(items);
    job_.all = all;
    job_.options.KeepPaths = keepPaths;
    notice_.clear();
    Start();
    return true;
}

void TOvantaMIO::Start() {
    JoinWorker();
    worker_ = std::thread([this, job = job_] { Run(job); });
}

// On the worker: the names taken in the destination first (then the GUI thread asks and starts
// again), then one pass over the items through a handle of the archive's catalogue.
void TOvantaMIO::Run(TJob job) {
    TOutcome outcome;
    try {
        const std::shared_ptr<TOVArchiveCatalog>& catalog = job.catalog;
        outcome.generation = catalog->PasswordGeneration();
        TOVArchiveCatalog::THandle handle = catalog->AcquireHandle();
        I7zArchiveReader& reader = handle.Reader();
        if (!job.planned) {
            outcome.taken = TakenTargets(reader, job.all ? std::vector<uint32_t>() : job.items, job.destination,
                                         job.options.KeepPaths);
            if (!outcome.taken.empty()) {
                QMetaObject::invokeMethod(this, [this, outcome] { Finished(outcome); }, Qt::QueuedConnection);
                return;
            }
        }
        const std::string known = job.password.empty() ? catalog->Password() : job.password;
        if (!known.empty()) reader.AssignPassword(known);
        uint64_t total = 0;
        int lastPercent = -1;
        reader.SetProgressHandler(nullptr, [&](void*, I7zArchiveReader&, bool isTotal, uint64_t value) -> int32_t {
            if (isTotal) {
                total = value;
            } else if (total > 0) {
                const int percent = int(double(value) / double(total) * 100.0);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    QMetaObject::invokeMethod(this, [this, percent] {
                        if (busy_ && OnProgress) OnProgress(*this, percent);
                    }, Qt::QueuedConnection);
                }
            }
            if (OnWorkerProgress) OnWorkerProgress();
            return aborting_ ? kOperationAborted : 0;  // stops the plug-in
        });
        outcome.ok = reader.ExtractToFolderAsking(job.items, job.all ? -1 : int32_t(job.items.size()), job.destination,
                                                 job.options, false);
        reader.SetProgressHandler(nullptr, nullptr);
        outcome.report = reader.LastFolderReport();
        if (!outcome.ok) outcome.error = reader.LastExtractionError();
    } catch (const std::exception& failure) {
        outcome.error = TOVError::From(failure);
    }
    if (!outcome.ok && aborting_) outcome.error = {TOVErrorKind::Cancelled, "Cancelled"};
    if (!outcome.ok && !outcome.error.Failed()) outcome.error = {TOVErrorKind::Damaged, "The extraction failed"};
    QMetaObject::invokeMethod(this, [this, outcome] { Finished(outcome); }, Qt::QueuedConnection);
}

// On the GUI thread: one question per taken name, until "Apply to all" answers the rest.
void TOvantaMIO::AskAboutTakenNames(const std::vector<std::string>& taken) {
    bool all = false;
    TOVNameTaken forAll = TOVNameTaken::KeepBoth;
    for (size_t i = 0; i < taken.size(); ++i) {
        if (!all) {
            const ov::TNameTakenReply reply =
                ov::AskNameTaken(AttachedMView, QString::fromStdString(taken[i]),
                                 QString::fromStdString(ov::ExcludeTrailingPathDelimiter(job_.destination)),
                                 int(taken.size() - i));
            if (reply.Answer == ov::TNameTakenAnswer::Cancel) {
                aborting_ = true;  // declined: nothing is written
                return;
            }
            forAll = reply.Answer == ov::TNameTakenAnswer::Replace    ? TOVNameTaken::Replace
                     : reply.Answer == ov::TNameTakenAnswer::KeepBoth ? TOVNameTaken::KeepBoth
                                                                      : TOVNameTaken::Skip;
            all = reply.ApplyToAll;
        }
        job_.options.Choices[taken[i]] = forAll;
    }
    job_.planned = true;
}

// On the GUI thread, once per run of a worker.
void TOvantaMIO::Finished(TOutcome outcome) {
    JoinWorker();
    if (!outcome.taken.empty() && !aborting_) {
        AskAboutTakenNames(outcome.taken);
        if (job_.planned && !aborting_) {
            Start();
            return;
        }
        outcome.error = {TOVErrorKind::Cancelled, {}};  // the user declined: nothing to report
    } else if (!outcome.ok && outcome.error.NeedsPassword() && !aborting_) {
        // Asked here, never on the worker (an extraction is the user's command: an earlier
        // decline does not hold); then the same extraction again. A question already open for
        // the archive (the thumbnails') is waited for: its answer serves this extraction too.
        const std::shared_ptr<TOVArchiveCatalog> catalog = job_.catalog;
        if (catalog) {
            QPointer<TOvantaMIO> self(this);
            TOVPasswordBroker::Instance().ObtainWhenFree(
                catalog, outcome.generation, outcome.error.Kind, TOVPasswordAsk::Explicit,
                [self, catalog, outcome](bool retry) {
                    if (!self) return;
                    if (retry && !self->aborting_) {
                        self->job_.password = catalog->Password();
                        self->Start();
                        return;
                    }
                    self->Conclude(outcome);
                });
            return;
        }
    }
    Conclude(outcome);
}

// On the GUI thread: the extraction's end, told once.
void TOvantaMIO::Conclude(const TOutcome& outcome) {
    const bool ok = outcome.ok;
    succeeded_ = ok;
    lastError_ = ok ? TOVError() : outcome.error;
    if (!ok) writtenPath_.clear();
    // Renamed files are told, but for the one the user chose to keep beside each taken name.
    std::string renamed;
    int told = 0;
    std::set<std::string> chosen;
    for (const auto& item : outcome.report.Renamed) {
        const std::string target = ExtractionTarget(item.Item, job_.options.KeepPaths);
        const auto choice = job_.options.Choices.find(target);
        if (choice != job_.options.Choices.end() && choice->second == TOVNameTaken::KeepBoth && chosen.insert(target).second)
            continue;
        if (++told <= 10) renamed += "\n" + item.Item + "  \u2192  " + item.WrittenAs;
    }
    if (told > 10) renamed += "\n... and " + std::to_string(told - 10) + " more";
    notice_ = told == 0 ? std::string()
                        : "These files were saved under new names, because their names were taken:" +
                              renamed;
    aborting_ = !ok;
    EndOfWork();
}

void TOvantaMIO::EndOfWork() {
    busy_ = false;
    if (OnProgress) OnProgress(*this, 100);
    if (OnFinishWork) OnFinishWork(*this);
}

void TOvantaMIO::WaitForEnd() {
    // Sleeps until the worker posts something (the overload with a time limit would poll instead).
    while (busy_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
