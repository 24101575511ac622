#include "support/archive_loading.h"

#include "archive/archive_catalog.h"
#include "archive/archive_entry_provider.h"
#include "archive/password_broker.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "codecs/builtin_codecs.h"

namespace testsupport {

void PrepareArchiveLoading() {
    RegisterBuiltInFileFormats();
    LoadArchivePlugIn(false, "/usr/lib/p7zip/7z.so");
    RegisterArchiveEntrySource();
}

void ForgetArchives() {
    TOVArchiveCatalog::ForgetAll();
    SetLastGoodPassword("");
    TOVPasswordBroker::Instance().ForgetDeclines();
}

}  // namespace testsupport
