#pragma once
// Getting an archive's password and running the work again: the one policy for the window, the
// preview, the thumbnails, extraction and the tool. Readers never ask: they fail with
// PasswordRequired or WrongPassword, and their caller comes here. The last password that worked in
// this process is the first candidate; then the user is asked through the password broker (one
// prompt per archive, a decline that holds for automatic reads until the archive is opened again).
//  - The synchronous forms serve the tool and the synchronous picture load (GUI thread or a
//    terminal); the window's own commands use the asynchronous ones, which join a prompt that is
//    already open instead of failing.
//  - A catalogue's retry names the password generation its failure came from, so a failure that
//    comes late is run again with the password given meanwhile, not asked for twice.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/password_broker.h"
#include "platform/error_kind.h"

class TOVArchiveCatalog;

// The process-wide last good password (guarded: readers run on several threads).
std::string LastGoodPassword();
void SetLastGoodPassword(const std::string& password);

struct TOVPasswordPolicy {
    TOVPasswordAsk How = TOVPasswordAsk::Explicit;
    bool MayAsk = true;       // false: nobody is asked
    bool TryLastGood = true;  // false: the password given up front (the tool's --password) is the only one
};

// attempt(password) runs the work with that password (empty: none) and throws EOVException. It runs
// again with the next candidate while it fails for want of a password; what ends the loop otherwise
// is rethrown. Any thread may call it with MayAsk false; asking needs the GUI thread or a terminal.
void RunWithArchivePassword(const std::string& archive, const std::string& password, TOVPasswordPolicy policy,
                            const std::function<void(const std::string& password)>& attempt);

// attempt() works through the catalogue's password; it runs again while it fails for want of one.
[[nodiscard]] TOVError RunWithCatalogPassword(TOVArchiveCatalog& catalog, TOVPasswordPolicy policy,
                                              const std::function<TOVError()>& attempt);

// GUI thread: the archive's catalogue read (or taken from those already read), its password got on
// the way when its list of names is encrypted. then(catalog, error) runs once, maybe at once, with
// either a catalogue or the reason there is none (a declined prompt leaves the password failure).
using TOVCatalogThen = std::function<void(std::shared_ptr<TOVArchiveCatalog> catalog, const TOVError& error)>;
void OpenCatalogWithPassword(const std::string& archive, TOVPasswordAsk how, TOVCatalogThen then);
