/*
 * Holds three process-wide values that any thread may reach: the archive entry source, the picture
 * head test and the item size cap. The source and the test share one mutex and are copied out
 * under it, so a caller keeps its own copy while another thread replaces them.
 */
#include "core/archive_entry_source.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/settings_store.h"

namespace {
std::mutex g_sourceLock;
std::shared_ptr<IOVArchiveEntrySource> g_source;
std::function<bool(const std::vector<uint8_t>&)> g_headCheck;
std::atomic<int64_t> g_capOverride{0};

// Uses the setting when it is positive. Otherwise the cap is the smaller of 256 MB and a 16th of
// physical memory, so 2 GB of memory gives 128 MB.
int64_t SettingCap() {
    const std::optional<int64_t> set = ReadSettingMegabytes("EntryCapMB", int64_t(1) << 20);
    return set && *set > 0 ? *set : std::min(int64_t(256) << 20, PhysicalMemoryBytes() / 16);
}
}  // namespace

int64_t EntryCapBytes() {
    if (const int64_t set = g_capOverride.load()) return set;
    // The setting is read once, on the first call made without an override; a later change to it
    // is not seen.
    static const int64_t cap = SettingCap();
    return cap;
}

void SetEntryCapBytes(int64_t bytes) { g_capOverride = std::max<int64_t>(0, bytes); }

void SetPictureHeadCheck(std::function<bool(const std::vector<uint8_t>&)> check) {
    std::lock_guard lock(g_sourceLock);
    g_headCheck = std::move(check);
}

bool MayBePictureHead(const std::vector<uint8_t>& head) {
    std::function<bool(const std::vector<uint8_t>&)> check;
    {
        std::lock_guard lock(g_sourceLock);
        check = g_headCheck;
    }
    return !check || check(head);
}

void SetArchiveEntrySource(std::shared_ptr<IOVArchiveEntrySource> source) {
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
}

std::shared_ptr<IOVArchiveEntrySource> ArchiveEntrySource() {
    std::lock_guard lock(g_sourceLock);
    return g_source;
}
