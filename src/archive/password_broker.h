#pragma once
// TOVPasswordBroker: the one place that asks the user for an archive's password. GUI thread
// only (a worker never waits for the user: its read fails with a password error and the GUI
// thread asks here, then reads again).
//  - One prompt at a time per archive: who asks while it is open joins it and gets its answer.
//  - A decline holds for automatic reads (thumbnails, the preview) until the archive is opened
//    again (Reopened); an explicit command (extract, open, refresh) always asks.
//  - After a wrong password the prompt says so.
// The password itself is never kept here: it goes to the catalogue or reader that asked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_kind.h"

class TOVArchiveCatalog;

enum class TOVPasswordAsk : uint8_t { Automatic, Explicit };

class TOVPasswordBroker {
public:
    static TOVPasswordBroker& Instance();

    // Asks now. False when declined, when an automatic ask meets a decline, when a prompt for
    // the archive is already open (a caller that cannot wait), or off the GUI thread.
    [[nodiscard]] bool Ask(const std::string& archive, TOVErrorKind why, TOVPasswordAsk how, std::string& password);
    // Asks, or joins the prompt that is open for the archive; then(given, password) runs on the
    // GUI thread once the answer is known (at once when no prompt is needed).
    using TAnswer = std::function<void(bool given, const std::string& password)>;
    void AskWhenFree(const std::string& archive, TOVErrorKind why, TOVPasswordAsk how, TAnswer then);

    // For a catalogue whose read failed under failedGeneration: true when a password to read
    // again with is known (given now, or since that read).
    [[nodiscard]] bool Obtain(TOVArchiveCatalog& catalog, uint64_t failedGeneration, TOVErrorKind why, TOVPasswordAsk how);
    void ObtainWhenFree(const std::shared_ptr<TOVArchiveCatalog>& catalog, uint64_t failedGeneration, TOVErrorKind why,
                        TOVPasswordAsk how, std::function<void(bool retry)> then);

    // The user opened the archive again: an earlier decline no longer holds.
    void Reopened(const std::string& archive);
    bool Declined(const std::string& archive) const;
    // Every decline forgotten (tests start afresh).
    void ForgetDeclines();
    bool PromptOpen(const std::string& archive) const;
    // How many wait for the answer of the prompt open for the archive.
    size_t Waiting(const std::string& archive) const;

private:
    struct TState {
        bool declined = false;
        bool open = false;
        bool lastGiven = false;  // the last prompt was answered (not declined): its password may be the wrong one
        std::vector<TAnswer> waiting;
    };
    std::map<std::string, TState> states_;
};
