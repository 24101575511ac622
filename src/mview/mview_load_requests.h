#pragma once
// The thumbnail view's loading room: which entries are asked of the thumbnail engine (by entry
// id, with their priority), which of them are only look-ahead, the picture box the requests
// were made for, and the engine's link (TOVStarter, made on first use). Also the entries whose
// loads wait for an archive's password. GUI thread only; results come back through the deliver
// function, on the GUI thread.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mview/ovstarter.h"
#include "platform/error_kind.h"

class TOVArchiveCatalog;

class TOVMLoadRequests {
public:
    explicit TOVMLoadRequests(TOVStarter::TDeliver deliver) : deliver_(std::move(deliver)) {}

    // Workers of the engine (0: loads run while painting). A change drops the engine.
    int PoolSize() const { return poolSize_; }
    void SetPoolSize(int value);

    // Wants an entry at a priority (ahead: look-ahead only). True when it is new: the caller
    // then makes its request and sends it; a known one just takes the priority.
    bool Want(uint64_t id, int priority, bool ahead);
    void Send(const std::vector<TOVThumbRequest>& fresh, bool displayOnly);
    // Thumbnails made only to be kept in the thumbnail stores, below every other request; each
    // entry once until everything is cancelled. Their ids are apart from the entries' own.
    static constexpr uint64_t kBackgroundId = uint64_t(1) << 63;
    bool BackgroundSent(uint64_t id) const { return background_.count(id) != 0; }
    size_t BackgroundCount() const { return background_.size(); }
    // Entries whose requests KeepOnly cancelled since the last call (they may want the stores).
    std::vector<uint64_t> TakeDropped() { return std::exchange(dropped_, {}); }
    // Grows with every CancelAll: what was sent before is gone.
    uint64_t CancelGeneration() const { return cancelGeneration_; }
    void SendBackground(std::vector<TOVThumbRequest> requests, bool displayOnly);
    // The result for id arrived: false when it was cancelled meanwhile (nothing to store).
    bool Arrived(uint64_t id);
    void Cancel(uint64_t id);
    void CancelAll();
    // Cancels everything and stops the engine (its workers joined).
    void Stop() {
        CancelAll();
        starter_.reset();
    }
    // Cancels what is not in wanted.
    void KeepOnly(const std::unordered_set<uint64_t>& wanted);
    // Requests made for another picture box are of no use: cancelled. True when it changed.
    bool UseBox(int width, int height);

    int Pending() const { return int(requested_.size()); }
    bool Known(uint64_t id) const { return requested_.count(id) != 0; }
    // Every request left is look-ahead: the screen has all it waited for.
    bool ScreenComplete() const { return requested_.size() == lookAhead_.size(); }
    TOVStarter* Starter() const { return starter_.get(); }
    // Until the engine is idle (tests, benchmarks); false when nothing is pending.
    bool WaitIdle();

    // Loads that failed for want of a password: the archive asked about, once for all of them.
    // True when the ask is to be scheduled (the first failure since the last ask).
    bool NotePasswordFailure(uint64_t id, const TOVThumbResult& result);
    struct TPasswordAsk {
        std::shared_ptr<TOVArchiveCatalog> Catalog;
        uint64_t Generation = 0;
        TOVErrorKind Why = TOVErrorKind::None;
        std::vector<uint64_t> Failed;
    };
    TPasswordAsk TakePasswordAsk();
    void ForgetPasswordFailures() { passwordFailed_.clear(); }

private:
    TOVStarter::TDeliver deliver_;
    int poolSize_ = 10;
    int box_ = 0;
    std::unordered_map<uint64_t, int> requested_;
    std::unordered_set<uint64_t> lookAhead_;
    std::unordered_set<uint64_t> background_;  // entry ids sent for the stores
    uint64_t cancelGeneration_ = 0;
    std::vector<uint64_t> dropped_;
    std::unordered_set<uint64_t> passwordFailed_;
    std::shared_ptr<TOVArchiveCatalog> passwordCatalog_;
    uint64_t passwordGeneration_ = 0;
    TOVErrorKind passwordWhy_ = TOVErrorKind::None;
    bool passwordAskScheduled_ = false;
    // Last member: destroyed first, so the engine has stopped before the rest goes.
    std::unique_ptr<TOVStarter> starter_;
};
