/*
 * Runs archive work again with password candidates: first the password given, then the
 * process-wide last good password once, then whatever the broker gets from the user. Each success
 * with a non-empty password becomes the new last good one, under a mutex, because readers on
 * several threads read and set it. Opening a catalogue chains through the broker's asynchronous
 * ask by recursing from its answer callback, while the synchronous forms loop in place.
 */
#include "archive/password_retry.h"

#include <mutex>

#include "archive/archive_catalog.h"
#include "platform/exceptions.h"

namespace {

std::mutex g_lastGoodLock;
std::string g_lastGood;

// The last good password when it is a candidate not tried yet for this failure.
bool NextCandidate(const std::string& tried, bool& lastGoodTried, std::string& next) {
    if (lastGoodTried) return false;
    lastGoodTried = true;
    next = LastGoodPassword();
    return !next.empty() && next != tried;
}

void OpenCatalogAttempt(const std::string& archive, const std::string& password, bool lastGoodTried, TOVPasswordAsk how,
                        TOVCatalogThen then) {
    TOVError failure;
    std::shared_ptr<TOVArchiveCatalog> catalog;
    try {
        catalog = TOVArchiveCatalog::Open(archive, password);
    } catch (const std::exception& error) {
        failure = TOVError::From(error);  // its own kind (out of memory, a damaged file...)
    }
    if (catalog) {
        if (!password.empty()) SetLastGoodPassword(password);
        return then(std::move(catalog), {});  // outside the try: what then raises is its own
    }
    if (!failure.NeedsPassword()) return then(nullptr, failure);
    std::string candidate;
    // The recursive attempt passes true, so the last good password is never offered twice.
    if (NextCandidate(password, lastGoodTried, candidate))
        return OpenCatalogAttempt(archive, candidate, true, how, std::move(then));
    TOVPasswordBroker::Instance().AskWhenFree(
        archive, failure.Kind, how, [archive, how, failure, then](bool given, const std::string& entered) {
            if (!given || entered.empty()) return then(nullptr, failure);  // declined: the reason stands
            // An entered password that also fails needs a password again and so asks again, until
            // one works or the prompt is declined.
            OpenCatalogAttempt(archive, entered, true, how, then);
        });
}

}  // namespace

std::string LastGoodPassword() {
    std::lock_guard lock(g_lastGoodLock);
    return g_lastGood;
}

void SetLastGoodPassword(const std::string& password) {
    std::lock_guard lock(g_lastGoodLock);
    g_lastGood = password;
}

void RunWithArchivePassword(const std::string& archive, const std::string& password, TOVPasswordPolicy policy,
                            const std::function<void(const std::string& password)>& attempt) {
    std::string current = password;
    // With TryLastGood false the flag starts as tried, so only the given password and the user's
    // answers are used.
    bool lastGoodTried = !policy.TryLastGood;
    for (;;) {
        try {
            attempt(current);
            if (!current.empty()) SetLastGoodPassword(current);
            return;
        } catch (const EOVException& error) {
            if (!error.Error().NeedsPassword()) throw;
            std::string next;
            if (NextCandidate(current, lastGoodTried, next)) {
                current = next;
                continue;
            }
            if (!policy.MayAsk || !TOVPasswordBroker::Instance().Ask(archive, error.Kind(), policy.How, next) ||
                next.empty())
                throw;
            current = next;
        }
    }
}

TOVError RunWithCatalogPassword(TOVArchiveCatalog& catalog, TOVPasswordPolicy policy, const std::function<TOVError()>& attempt) {
    for (;;) {
        // The generation and password are taken before the attempt, so Obtain can tell whether a
        // password was set while the attempt ran and retry without asking.
        const uint64_t generation = catalog.PasswordGeneration();
        const std::string tried = catalog.Password();
        TOVError error = attempt();
        if (!error.NeedsPassword()) {
            if (!error.Failed() && !tried.empty()) SetLastGoodPassword(tried);
            return error;
        }
        // The broker offers the last good password before it asks.
        if (!policy.MayAsk || !TOVPasswordBroker::Instance().Obtain(catalog, generation, error.Kind, policy.How)) return error;
    }
}

void OpenCatalogWithPassword(const std::string& archive, TOVPasswordAsk how, TOVCatalogThen then) {
    OpenCatalogAttempt(archive, std::string(), false, how, std::move(then));
}
