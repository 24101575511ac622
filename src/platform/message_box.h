#pragma once
// Modal message boxes and yes/no questions of the shell helpers, with a hook through which tests
// (or a caller without a user) answer in the user's place. GUI thread.
#include <QString>
#include <functional>

class QWidget;

namespace ov {

enum class TMessageKind { Information, Warning, Error };

void ShowMessageBox(QWidget* owner, const QString& text, TMessageKind kind = TMessageKind::Warning);
bool AskYesNo(QWidget* owner, const QString& question);
// An information box that stays open without holding the caller (window-modal): the returned
// function changes its text while it is open (nothing once it is closed).
std::function<void(const QString& text)> ShowChangingMessage(QWidget* owner, const QString& text);

// A file to be written finds its name taken: "Replace", "Keep both" (a free name), "Skip", or
// Cancel (Escape: nothing more is written); "Apply to all" gives the answer for the names after.
enum class TNameTakenAnswer { Replace, KeepBoth, Skip, Cancel };
struct TNameTakenReply {
    TNameTakenAnswer Answer = TNameTakenAnswer::Cancel;
    bool ApplyToAll = false;
};
TNameTakenReply AskNameTaken(QWidget* owner, const QString& name, const QString& folder, int remaining);

// While set, messages go to Shown and questions to Asked (or NameTaken) instead of a window.
struct TMessageHooks {
    std::function<void(const QString& text)> Shown;
    std::function<bool(const QString& question)> Asked;
    std::function<TNameTakenReply(const QString& name)> NameTaken;
};
void SetMessageHooks(TMessageHooks hooks);

}  // namespace ov
