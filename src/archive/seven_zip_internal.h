#pragma once
// What the 7-Zip reader's files share and nothing else sees: the plug-in's slots of IInArchive,
// the count of extraction calls, and the RAR formats.
#include <atomic>
#include <cstdint>

#include "archive/guid.h"
#include "archive/seven_zip_library.h"

namespace sevenzip {

// Plug-in slots of IInArchive.
enum { kOpen = 3, kClose = 4, kGetNumberOfItems = 5, kGetProperty = 6, kExtract = 7, kGetArchiveProperty = 8 };

// Extraction calls into the plug-in, for the tests (PlugInExtractCalls); any thread.
extern std::atomic<uint64_t> g_extractCalls;

inline bool IsRarFormat(const TGUID& id) { return id == CLSID_CFormatRar || id == CLSID_CFormatRar5; }

}  // namespace sevenzip
