#include "archive/password_broker.h"

#include "archive/archive_catalog.h"
#include "archive/password_retry.h"
#include "core/file_format_registry.h"
#include "core/global_settings.h"
#include "platform/gui_thread.h"

TOVPasswordBroker& TOVPasswordBroker::Instance() {
    static TOVPasswordBroker broker;
    return broker;
}

bool TOVPasswordBroker::Ask(const std::string& archive, TOVErrorKind why, TOVPasswordAsk how, std::string& password) {
    password.clear();
    if (!ov::IsGuiThread()) return false;
    if (states_[archive].open) return false;
    if (how == TOVPasswordAsk::Automatic && states_[archive].declined) return false;
    states_[archive].open = true;
    std::string entered;
    // "Wrong password" only right after the user gave one: a password declined (Esc) before
    // this prompt was not theirs to be told about.
    const bool wrongBefore = why == TOVErrorKind::WrongPassword && states_[archive].lastGiven;
    // The map may grow while the prompt is open (other archives ask): look the state up again.
    const bool given = GlobalSettings().RequestArchivePassword(this, archive, ftZIP, entered, wrongBefore);
    TState& state = states_[archive];
    state.open = false;
    state.declined = !given;
    state.lastGiven = given;
    std::vector<TAnswer> waiting;
    waiting.swap(state.waiting);
    for (const TAnswer& then : waiting) then(given, entered);
    if (given) password = entered;
    return given;
}

void TOVPasswordBroker::AskWhenFree(const std::string& archive, TOVErrorKind why, TOVPasswordAsk how, TAnswer then) {
    if (!ov::IsGuiThread()) return then(false, {});
    TState& state = states_[archive];
    if (state.open) {
        state.waiting.push_back(std::move(then));
        return;
    }
    std::string password;
    const bool given = Ask(archive, why, how, password);
    then(given, password);
}

namespace {

// The password that worked last in this process, when the read has not tried it: set, and nobody
// is asked. A read that tried a password (the catalogue's, or the last good one, which a reader
// tries by itself) failed as WrongPassword: the user is asked then.
bool OfferLastGood(TOVArchiveCatalog& catalog, uint64_t failedGeneration, TOVErrorKind why) {
    if (why != TOVErrorKind::PasswordRequired) return false;
    const std::string lastGood = LastGoodPassword();
    if (lastGood.empty() || catalog.Password() == lastGood) return false;
    catalog.SetPasswordAfter(failedGeneration, lastGood);
    return true;
}

}  // namespace

bool TOVPasswordBroker::Obtain(TOVArchiveCatalog& catalog, uint64_t failedGeneration, TOVErrorKind why,
                               TOVPasswordAsk how) {
    if (catalog.PasswordGeneration() != failedGeneration) return true;
    if (OfferLastGood(catalog, failedGeneration, why)) return true;
    std::string password;
    if (!Ask(catalog.FileName(), why, how, password)) return catalog.PasswordGeneration() != failedGeneration;
    catalog.SetPasswordAfter(failedGeneration, password);
    return true;
}

void TOVPasswordBroker::ObtainWhenFree(const std::shared_ptr<TOVArchiveCatalog>& catalog, uint64_t failedGeneration,
                                       TOVErrorKind why, TOVPasswordAsk how, std::function<void(bool retry)> then) {
    if (catalog->PasswordGeneration() != failedGeneration) return then(true);
    if (OfferLastGood(*catalog, failedGeneration, why)) return then(true);
    AskWhenFree(catalog->FileName(), why, how, [catalog, failedGeneration, then](bool given, const std::string& password) {
        if (given) catalog->SetPasswordAfter(failedGeneration, password);
        then(given || catalog->PasswordGeneration() != failedGeneration);
    });
}

void TOVPasswordBroker::Reopened(const std::string& archive) {
    auto it = states_.find(archive);
    if (it != states_.end()) it->second.declined = false;
}

void TOVPasswordBroker::ForgetDeclines() {
    for (auto& [archive, state] : states_) state.declined = state.lastGiven = false;
}

bool TOVPasswordBroker::Declined(const std::string& archive) const {
    auto it = states_.find(archive);
    return it != states_.end() && it->second.declined;
}

size_t TOVPasswordBroker::Waiting(const std::string& archive) const {
    auto it = states_.find(archive);
    return it != states_.end() ? it->second.waiting.size() : 0;
}

bool TOVPasswordBroker::PromptOpen(const std::string& archive) const {
    auto it = states_.find(archive);
    return it != states_.end() && it->second.open;
}
