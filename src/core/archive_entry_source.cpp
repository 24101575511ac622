#include "core/archive_entry_source.h"

#include <mutex>

namespace {
std::mutex g_sourceLock;
std::shared_ptr<IOVArchiveEntrySource> g_source;
}  // namespace

void SetArchiveEntrySource(std::shared_ptr<IOVArchiveEntrySource> source) {
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
}

std::shared_ptr<IOVArchiveEntrySource> ArchiveEntrySource() {
    std::lock_guard lock(g_sourceLock);
    return g_source;
}
