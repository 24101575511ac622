#include "startup/services.h"

#include <mutex>

#include "archive/archive_entry_provider.h"
#include "archive/seven_zip_library.h"
#include "codecs/builtin_codecs.h"
#include "core/global_settings.h"

bool RegisterQuorvixServices(const std::string& plugInPath) {
    static std::mutex lock;
    static bool registered = false;
    std::lock_guard guard(lock);
    // The plug-in first, as the application always did: its archive kind comes before the
    // codecs' kinds in the format table.
    InstallArchivePlugInLoader();
    GlobalSettings().LoadPlugIns(plugInPath, ovpiArchive);
    if (!registered) {
        RegisterBuiltInFileFormats();
        RegisterArchiveEntrySource();
        registered = true;
    }
    return GlobalSettings().LoadedPlugIns() & ovpiArchive;
}
