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

// While set, messages go to Shown and questions to Asked instead of a window.
struct TMessageHooks {
    std::function<void(const QString& text)> Shown;
    std::function<bool(const QString& question)> Asked;
};
void SetMessageHooks(TMessageHooks hooks);

}  // namespace ov
