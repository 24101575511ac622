#pragma once
// A modal one-line text input on the GUI thread, text holding the initial text. Returns false
// when cancelled, when there is no GUI, or when called from another thread (a worker never waits
// for the GUI thread). owner: the window it belongs to (the active window when null).
#include <functional>
#include <string>

class QWidget;

namespace ov {

bool InputQuery(const std::string& caption, const std::string& label, std::string& text, bool masked,
                QWidget* owner = nullptr);

// While set, inputs are answered here instead of in a window (tests, or a caller without a user):
// true with text as typed, false as cancelled.
using TInputHook = std::function<bool(const std::string& label, std::string& text)>;
void SetInputHook(TInputHook hook);

}  // namespace ov
