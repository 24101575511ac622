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

bool ParseCount(const std::string& text, int low, int high, int& value) {
    char tail = 0;
    return std::sscanf(text.c_str(), "%d%c", &value, &tail) == 1 && value >= low && value <= high;
}

// Below the destination, under the entry's path with ".png" added; nothing outside it.
bool WriteThumbnail(const std::string& folder, const std::string& entryPath, const TOVBitmap& bitmap, std::string& error) {
    const int fd = CreateFileBelow(folder, entryPath + ".png", true, error);
    if (fd == kSkipItem) {
        error = "no name left to write under";
        return false;
    }
    if (fd < 0) return false;
    const QByteArray png = PngOf(bitmap);
    const bool written = ::write(fd, png.constData(), size_t(png.size())) == png.size();
    ::close(fd);
    if (!written) error = "cannot be written";
    return written;
}

}  // namespace

int RunThumbsCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    std::string sizeText, threadsText, out, password;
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

    std::vector<TOVThumbRequest> requests;
    for (int32_t i = 0; i < catalog->Count(); ++i) {
        if (catalog->ItemIsFolder(i) || !IsThumbnailCandidate(std::string(catalog->ItemName(i)))) continue;
        TOVThumbRequest request;
        request.Id = uint64_t(i) + 1;
        request.Source = ArchiveEntryPath(archive, std::string(catalog->ItemPath(i)));
        request.Entry = {catalog, i};
        request.BoxWidth = request.BoxHeight = size;
        request.Priority = -i;  // the archive's order, as a view shows it
        requests.push_back(request);
    }

    // Results are written on this thread as they come: the workers only hand them over.
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<TOVThumbResult> results;
    std::map<std::string, int> failures;  // reason -> count
    std::vector<uint64_t> needPassword;
    TOVErrorKind needPasswordWhy = TOVErrorKind::PasswordRequired;
    std::string needPasswordText;
    int made = 0, writeFailures = 0;
    uint64_t fromCache = 0, longestHold = 0;
    auto collect = [&](size_t expected) {
        for (size_t received = 0; received < expected; ++received) {
            std::unique_lock guard(lock);
            arrived.wait(guard, [&] { return !results.empty(); });
            TOVThumbResult result = std::move(results.front());
            results.pop_front();
            guard.unlock();
            const std::string entry(catalog->ItemPath(int32_t(result.Id - 1)));
            std::string error;
            if (result.Bitmap) {
                ++made;
                if (!out.empty() && !WriteThumbnail(out, entry, *result.Bitmap, error)) {
                    ++writeFailures;
                    std::cerr << "quorvix-tool: " << entry << ": " << error << "\n";
                }
            } else if (result.Error.NeedsPassword() && !passwordGiven) {
                needPassword.push_back(result.Id);
                needPasswordWhy = result.Error.Kind;
                needPasswordText = result.Error.Message;
            } else {
                ++failures[result.Error.Message];
            }
        }
    };
    {
        TOVThumbnailLoader loader(
            [&](TOVThumbResult result) {
                std::lock_guard guard(lock);
                results.push_back(std::move(result));
                arrived.notify_one();
            },
            threads, stores);
        loader.Request(requests);
        collect(requests.size());
        // Encrypted entries: a password got once (the last good one, else asked on the terminal),
        // and they are tried again.
        if (!needPassword.empty() && TOVPasswordBroker::Instance().Obtain(*catalog, catalog->PasswordGeneration(),
                                                                          needPasswordWhy, TOVPasswordAsk::Explicit)) {
            std::vector<TOVThumbRequest> again;
            for (const TOVThumbRequest& request : requests)
                if (std::find(needPassword.begin(), needPassword.end(), request.Id) != needPassword.end()) again.push_back(request);
            needPassword.clear();
            loader.Request(again);
            collect(again.size());
        }
        fromCache = loader.Stats().FromStores;
        longestHold = loader.Stats().LongestLockMicros;
    }
    stores.reset();  // its writes are part of the run
    if (!needPassword.empty()) failures[needPasswordText] += int(needPassword.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int failed = 0;
    for (const auto& [reason, count] : failures) failed += count;
    std::cout << "entries: " << catalog->Count() << "\n"
              << "pictures: " << requests.size() << "\n"
              << "thumbnails: " << made << "\n"
              << "failures: " << failed << "\n"
              << "from cache: " << fromCache << "\n";
    for (const auto& [reason, count] : failures) std::cout << "  " << count << " x " << reason << "\n";
    std::printf("seconds: %.3f\n", seconds);
    std::printf("longest hold of the engine's lock (choosing a job, queueing): %.3f ms\n", double(longestHold) / 1000);
    return failed || writeFailures ? 1 : 0;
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
    const TOVThumbnailCache::TUsage used = cache.Usage();
    std::cout << "file: " << cache.FileName() << "\n"
              << "entries: " << used.Entries << "\n"
              << "thumbnail bytes: " << used.Bytes << "\n"
              << "file bytes: " << used.FileBytes << "\n"
              << "cap bytes: " << cache.CapBytes() << "\n";
    return kExitDone;
}
