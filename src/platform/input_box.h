#pragma once
// A modal one-line text input. Safe to call from any thread: the dialog always runs on the GUI
// thread (a worker waits for it). Returns false when cancelled or when there is no GUI.
#include <string>

namespace ov {
bool InputQuery(const std::string& caption, const std::string& label, std::string& text, bool masked);
}
