/*
 * Implements the thumbs command, which runs the thumbnail engine over every picture of one
 * archive, and the cache command, which reports on or clears the saved thumbnail cache.
 * RunThumbsCommand parses options, opens the catalog with a password retry and builds an optional
 * cache store. TThumbsRun then turns the catalog's picture entries into requests and feeds them to
 * a TOVThumbnailLoader. On the calling thread, it drains the results that the loader's workers
 * queue under a mutex. Each result is written below --out as a PNG or counted as a failure by
 * message, and Report prints the totals and sets the exit status.
 */
#include "tools/thumbs_command.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <unistd.h>

#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/password_retry.h"
#include "archive/safe_output_path.h"
#include "archive/seven_zip_reader.h"
#include "platform/exceptions.h"
#include "startup/services.h"
#include "thumbnails/thumbnail_loader.h"
#include "thumbnails/thumbnail_maker.h"
#include "thumbnails/thumbnail_stores.h"
#include "tools/png_output.h"
#include "tools/tool_support.h"
#include "tools/tool_usage.h"

namespace {

int Usage() { return UsageError(usage::kThumbs); }

// The %c catches trailing text: "8" gives 1 conversion, while "8x" gives 2 and fails. The value
// must also lie in [low, high].
bool ParseCount(const std::string& text, int low, int high, int& value) {
    char tail = 0;
    return std::sscanf(text.c_str(), "%d%c", &value, &tail) == 1 && value >= low && value <= high;
}

// Below the destination, under the entry's path with ".png" added; nothing outside it.
bool WriteThumbnail(const std::string& folder, const std::string& entryPath, const TOVBitmap& bitmap, std::string& error) {
    // The path is the entry's own with ".png" appended, so "pics/a.jpg" becomes "pics/a.jpg.png"
    // below folder. kSkipItem gets its own message, and other negative results keep the error
    // CreateFileBelow set.
    const int fd = CreateFileBelow(folder, entryPath + ".png", true, error);
    if (fd == kSkipItem) {
        error = "no name left to write under";
        return false;
    }
    if (fd < 0) return false;
    const QByteArray png = PngOf(bitmap);
    // A single write call must take all of the bytes; a short write counts as a failure.
    const bool written = ::write(fd, png.constData(), size_t(png.size())) == png.size();
    ::close(fd);
    if (!written) error = "cannot be written";
    return written;
}

}  // namespace

namespace {

// One run of the engine over an archive's pictures: results are written on this thread as they
// come (the workers only hand them over), failures counted by reason, and the entries that want a
// password tried again once one is given.
class TThumbsRun {
public:
    // When passwordGiven is true, Take counts password errors as ordinary failures instead of
    // holding them for a retry.
    TThumbsRun(std::shared_ptr<TOVArchiveCatalog> catalog, std::string out, bool passwordGiven)
        : catalog_(std::move(catalog)), out_(std::move(out)), passwordGiven_(passwordGiven) {}

    // The pictures of the archive in its order, as a view shows them.
    std::vector<TOVThumbRequest> Requests(const std::string& archive, int size) const {
        std::vector<TOVThumbRequest> requests;
        for (int32_t i = 0; i < catalog_->Count(); ++i) {
            // Folders and names that are not thumbnail candidates make no request, so the report's
            // pictures can be fewer than its entries.
            if (catalog_->ItemIsFolder(i) || !IsThumbnailCandidate(std::string(catalog_->ItemName(i)))) continue;
            TOVThumbRequest request;
            // Id is the catalog index plus one, so index 0 gives Id 1, and Take subtracts the one
            // to find the entry again.
            request.Id = uint64_t(i) + 1;
            request.Source = ArchiveEntryPath(archive, std::string(catalog_->ItemPath(i)));
            request.Entry = {catalog_, i};
            request.BoxWidth = request.BoxHeight = size;
            request.Priority = -i;
            requests.push_back(request);
        }
        return requests;
    }

    void Run(const std::vector<TOVThumbRequest>& requests, int threads, std::shared_ptr<TOVThumbnailStores> stores) {
        TOVThumbnailLoader loader(
            [this](TOVThumbResult result) {
                std::lock_guard guard(lock_);
                results_.push_back(std::move(result));
                arrived_.notify_one();
            },
            threads, std::move(stores));
        loader.Request(requests);
        // Waits for exactly one result for each request sent.
        Collect(requests.size());
        // Encrypted entries: a password got once (the last good one, else asked on the terminal),
        // and they are tried again.
        if (!needPassword_.empty() && TOVPasswordBroker::Instance().Obtain(*catalog_, catalog_->PasswordGeneration(),
                                                                           needPasswordWhy_, TOVPasswordAsk::Explicit)) {
            // Only the requests whose Ids were held for a password are sent again.
            std::vector<TOVThumbRequest> again;
            for (const TOVThumbRequest& request : requests)
                if (std::find(needPassword_.begin(), needPassword_.end(), request.Id) != needPassword_.end())
                    again.push_back(request);
            // Cleared before the retry, so Take can add back the entries that still fail for want
            // of a password.
            needPassword_.clear();
            loader.Request(again);
            Collect(again.size());
        }
        stats_ = loader.Stats();
        // Entries still held, because no password was obtained or they failed again, count as
        // failures under the last password message seen.
        if (!needPassword_.empty()) failures_[needPasswordText_] += int(needPassword_.size());
    }

    // What was made and what failed; the exit status.
    int Report(size_t pictures, double seconds) const {
        int failed = 0;
        // Failures are summed over all reasons. Write failures are counted apart and affect only
        // the exit status.
        for (const auto& [reason, count] : failures_) failed += count;
        std::cout << "entries: " << catalog_->Count() << "\n"
                  << "pictures: " << pictures << "\n"
                  << "thumbnails: " << made_ << "\n"
                  << "failures: " << failed << "\n"
                  << "from cache: " << stats_.FromStores << "\n";
        for (const auto& [reason, count] : failures_) std::cout << "  " << count << " x " << reason << "\n";
        std::printf("seconds: %.3f\n", seconds);
        // Microseconds are shown as milliseconds, so 2500 becomes 2.500 ms.
        std::printf("longest hold of the engine's lock (choosing a job, queueing): %.3f ms\n",
                    double(stats_.LongestLockMicros) / 1000);
        return failed || writeFailures_ ? 1 : 0;
    }

private:
    void Collect(size_t expected) {
        for (size_t received = 0; received < expected; ++received) {
            // The lock is released before Take, so workers can keep queueing while a PNG is being
            // written.
            std::unique_lock guard(lock_);
            arrived_.wait(guard, [&] { return !results_.empty(); });
            TOVThumbResult result = std::move(results_.front());
            results_.pop_front();
            guard.unlock();
            Take(result);
        }
    }

    void Take(const TOVThumbResult& result) {
        const std::string entry(catalog_->ItemPath(int32_t(result.Id - 1)));
        std::string error;
        if (result.Bitmap) {
            // The thumbnail counts as made even when writing it fails. With no --out, nothing is
            // written at all.
            ++made_;
            if (!out_.empty() && !WriteThumbnail(out_, entry, *result.Bitmap, error)) {
                ++writeFailures_;
                std::cerr << "quorvix-tool: " << entry << ": " << error << "\n";
            }
        } else if (result.Error.NeedsPassword() && !passwordGiven_) {
            needPassword_.push_back(result.Id);
            // Only the last kind and message of a password error are kept, for the broker and for
            // the failure report.
            needPasswordWhy_ = result.Error.Kind;
            needPasswordText_ = result.Error.Message;
        } else {
            ++failures_[result.Error.Message];
        }
    }

    const std::shared_ptr<TOVArchiveCatalog> catalog_;
    const std::string out_;
    const bool passwordGiven_;
    std::mutex lock_;  // results_
    std::condition_variable arrived_;
    std::deque<TOVThumbResult> results_;
    // This field and the ones below are used only from Take and Report, on the calling thread,
    // outside lock_.
    std::map<std::string, int> failures_;  // reason -> count
    std::vector<uint64_t> needPassword_;
    TOVErrorKind needPasswordWhy_ = TOVErrorKind::PasswordRequired;
    std::string needPasswordText_;
    int made_ = 0, writeFailures_ = 0;
    TOVThumbnailLoader::TStats stats_;
};

}  // namespace

int RunThumbsCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    std::string sizeText, threadsText, out, password;
    // Size defaults to 130 and accepts 1 to 4096. Threads stays 0 unless --threads gives a value
    // from 1 to 256.
    int size = 130, threads = 0;
    if ((TakeOption(args, "--size", sizeText) && !ParseCount(sizeText, 1, 4096, size)) ||
        (TakeOption(args, "--threads", threadsText) && !ParseCount(threadsText, 1, 256, threads)))
        return Usage();
    TakeOption(args, "--out", out);
    const bool passwordGiven = TakeOption(args, "--password", password);
    const bool noCache = TakeFlag(args, "--no-cache");
    if (args.size() != 1) return Usage();
    const std::string archive = args[0];

    RegisterQuorvixServices();
    const auto start = std::chrono::steady_clock::now();
    // The window's own cache: what one made, the other finds. Kept until its writes are done.
    std::shared_ptr<TOVThumbnailStores> stores;
    // No store is made with --no-cache or when the saved cache cap is zero or less.
    if (!noCache) {
        const int64_t cap = TOVThumbnailStores::SavedCacheCapBytes();
        if (cap > 0)
            stores = std::make_shared<TOVThumbnailStores>(
                std::make_shared<TOVThumbnailCache>(TOVThumbnailCache::DefaultFolder(), cap), nullptr);
    }
    std::shared_ptr<TOVArchiveCatalog> catalog;
    try {
        RunWithArchivePassword(archive, password, {TOVPasswordAsk::Explicit, !passwordGiven},
                               [&](const std::string& tried) { catalog = TOVArchiveCatalog::Open(archive, password = tried); });
    } catch (const std::exception& error) {
        std::cerr << "quorvix-tool: " << archive << ": " << error.what() << "\n";
        return 1;
    }
    if (!password.empty()) catalog->SetPassword(password);

    TThumbsRun run(catalog, out, passwordGiven);
    const std::vector<TOVThumbRequest> requests = run.Requests(archive, size);
    run.Run(requests, threads, stores);
    // Drops this function's reference before the elapsed time is taken.
    stores.reset();  // its writes are part of the run
    return run.Report(requests.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

int RunCacheCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    const bool clear = TakeFlag(args, "--clear");
    if (!args.empty()) return UsageError(usage::kCache);
    TOVThumbnailCache cache(TOVThumbnailCache::DefaultFolder(), TOVThumbnailStores::SavedCacheCapBytes());
    if (!cache.Enabled()) {
        std::cerr << "quorvix-tool: the thumbnail cache cannot be used: " << cache.FileName() << "\n";
        return kExitFailed;
    }
    if (clear && !cache.Clear()) {
        std::cerr << "quorvix-tool: the thumbnail cache could not be cleared: " << cache.FileName() << "\n";
        return kExitFailed;
    }
    // Read after any clearing, so --clear reports the emptied cache.
    const TOVThumbnailCache::TUsage used = cache.Usage();
    std::cout << "file: " << cache.FileName() << "\n"
              << "entries: " << used.Entries << "\n"
              << "thumbnail bytes: " << used.Bytes << "\n"
              << "file bytes: " << used.FileBytes << "\n"
              << "cap bytes: " << cache.CapBytes() << "\n";
    return kExitDone;
}
