/*
 * Keeps the GUI-side record of which entry ids were asked of the TOVStarter engine and at what
 * priority, and passes requests, priority changes and cancels on to it. The engine is made by Send
 * on first use, with its worker count capped by the core count, and SetPoolSize drops it so that
 * the next Send builds one of the new size. CancelAll clears every record and bumps the cancel
 * generation; UseBox and SetPoolSize go through it. The password fields gather failures until
 * TakePasswordAsk hands them out as one ask.
 */
#include "mview/mview_load_requests.h"

#include <algorithm>
#include <thread>

namespace {
// Dropped entries remembered for the stores at most (the folder's own scan covers the rest).
constexpr size_t kMaxDropped = 20000;
}  // namespace

void TOVMLoadRequests::SetPoolSize(int value) {
    // Negative sizes clamp to 0, so -3 and 0 count as the same size and do not rebuild the engine.
    value = std::max(0, value);
    if (value == poolSize_) return;
    CancelAll();
    starter_.reset();  // the next request makes an engine of the new size
    poolSize_ = value;
}

bool TOVMLoadRequests::Want(uint64_t id, int priority, bool ahead) {
    const auto found = requested_.find(id);
    if (found == requested_.end()) {
        requested_[id] = priority;
        if (ahead) lookAhead_.insert(id);
        return true;
    }
    // The engine hears of a priority only when it changed and an engine exists.
    if (found->second != priority && starter_) starter_->SetPriority(id, priority);
    found->second = priority;
    // An entry asked for by the screen stops being look-ahead, but a later ahead call never makes
    // a screen entry look-ahead again.
    if (!ahead) lookAhead_.erase(id);
    return false;
}

void TOVMLoadRequests::SendBackground(std::vector<TOVThumbRequest> requests, bool displayOnly) {
    for (TOVThumbRequest& request : requests) {
        // background_ keeps the entry's own id while the request carries the top bit, so id 5
        // travels as 2^63 + 5 and cannot be mistaken for the entry's own request.
        background_.insert(request.Id);
        request.Id |= kBackgroundId;
        request.Background = true;
    }
    Send(requests, displayOnly);
}

void TOVMLoadRequests::Send(const std::vector<TOVThumbRequest>& fresh, bool displayOnly) {
    if (fresh.empty()) return;
    if (!starter_) {
        // A core count of 0 (unknown) still gives 2. A pool size of 10 on 4 cores gives 4 workers,
        // and a pool size of 0 gives 0.
        const int cores = int(std::max(2u, std::thread::hardware_concurrency()));
        starter_ = std::make_unique<TOVStarter>(deliver_, std::min(poolSize_, cores), displayOnly);
    }
    starter_->Request(fresh);
}

bool TOVMLoadRequests::Arrived(uint64_t id) {
    // erase returns 0 when the id was cancelled meanwhile, so a late result is reported as not
    // wanted.
    if (!requested_.erase(id)) return false;
    lookAhead_.erase(id);
    return true;
}

void TOVMLoadRequests::Cancel(uint64_t id) {
    if (!requested_.erase(id)) return;
    lookAhead_.erase(id);
    if (starter_) starter_->Cancel({id});
}

void TOVMLoadRequests::CancelAll() {
    requested_.clear();
    lookAhead_.clear();
    background_.clear();
    dropped_.clear();
    ++cancelGeneration_;
    if (starter_) {
        starter_->CancelAll();
        starter_->ForgetIdleArchives();
    }
}

void TOVMLoadRequests::KeepOnly(const std::unordered_set<uint64_t>& wanted) {
    if (requested_.size() <= wanted.size()) return;
    std::vector<uint64_t> gone;
    for (const auto& [id, priority] : requested_)
        if (!wanted.count(id)) gone.push_back(id);
    for (uint64_t id : gone) {
        requested_.erase(id);
        lookAhead_.erase(id);
    }
    // The cap is checked before a batch is appended, so one batch may carry dropped_ past
    // kMaxDropped.
    if (dropped_.size() < kMaxDropped) dropped_.insert(dropped_.end(), gone.begin(), gone.end());
    if (starter_) starter_->Cancel(gone);
}

bool TOVMLoadRequests::UseBox(int width, int height) {
    // Width goes in the upper bits and height in the low 16: 200 x 150 packs to 200 * 65536 + 150
    // = 13107350.
    const int box = (width << 16) | (height & 0xFFFF);
    if (box == box_) return false;
    // CancelAll runs only when something is outstanding, so the cancel generation grows only then.
    if (!requested_.empty() || !background_.empty()) CancelAll();
    box_ = box;
    return true;
}

bool TOVMLoadRequests::WaitIdle() {
    // Returns false when nothing is requested or no engine exists; the caller's wait loop stops on
    // that.
    if (requested_.empty() || !starter_) return false;
    starter_->WaitIdle();
    return true;
}

bool TOVMLoadRequests::NotePasswordFailure(uint64_t id, const TOVThumbResult& result) {
    passwordFailed_.insert(id);
    passwordCatalog_ = result.Entry.Catalog;
    passwordGeneration_ = result.PasswordGeneration;
    passwordWhy_ = result.Error.Kind;
    // Only the first failure since the last TakePasswordAsk schedules an ask. Later ones add their
    // ids and overwrite the catalog, generation and reason with the latest.
    if (passwordAskScheduled_) return false;
    passwordAskScheduled_ = true;
    return true;
}

TOVMLoadRequests::TPasswordAsk TOVMLoadRequests::TakePasswordAsk() {
    passwordAskScheduled_ = false;
    TPasswordAsk ask{std::move(passwordCatalog_), passwordGeneration_, passwordWhy_,
                     std::vector<uint64_t>(passwordFailed_.begin(), passwordFailed_.end())};
    passwordFailed_.clear();
    return ask;
}
