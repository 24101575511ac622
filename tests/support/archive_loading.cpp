/*
 * Prepares archive loading by registering the services with the archive plug-in path, and between
 * tests resets catalogues, the last good password and the broker's remembered declines.
 */
#include "support/archive_loading.h"

#include "archive/archive_catalog.h"
#include "archive/password_broker.h"
#include "archive/seven_zip_reader.h"
#include "startup/services.h"

namespace testsupport {

void PrepareArchiveLoading() { RegisterQuorvixServices("/usr/lib/p7zip/7z.so"); }

void ForgetArchives() {
    TOVArchiveCatalog::ForgetAll();
    SetLastGoodPassword("");
    TOVPasswordBroker::Instance().ForgetDeclines();
}

}  // namespace testsupport
