#pragma once
// What every reader receives to report progress and to learn that it must stop. Readers call
// Progress with percentages and return as soon as Aborting() is true. Used on the reading thread.
#include <atomic>
#include <functional>
#include <string>

#include "platform/error_kind.h"

class TOvantaIO;

struct TProgressRec {
    // Called with 0..100; empty means nobody listens.
    std::function<void(int percent)> Callback;
    TOvantaIO* Sender = nullptr;
    // The loading component's flag; may be set from another thread to stop the reader.
    std::atomic<bool>* AbortingFlag = nullptr;
    // Where a reader leaves why it failed (optional).
    TOVError* Error = nullptr;

    bool Aborting() const { return AbortingFlag && AbortingFlag->load(std::memory_order_relaxed); }
    void SetAborting() {
        if (AbortingFlag) AbortingFlag->store(true);
    }
    // Ends the load as failed (the loading component's Aborting, which its callers read as
    // "the picture is not there") and records why; the first reason wins.
    void Fail(TOVError error) {
        SetAborting();
        if (!Error || Error->Failed()) return;
        *Error = std::move(error);
    }
    void Fail(const std::string& reason, TOVErrorKind kind = TOVErrorKind::Damaged) { Fail(TOVError(kind, reason)); }
    void Progress(int percent) {
        if (Callback) Callback(percent);
    }
};
