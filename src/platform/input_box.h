#pragma once
// A modal one-line text input on the GUI thread. Returns false when cancelled, when there is no
// GUI, or when called from another thread (a worker never waits for the GUI thread).
#include <string>

namespace ov {
bool InputQuery(const std::string& caption, const std::string& label, std::string& text, bool masked);
}
