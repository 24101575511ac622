#pragma once
// Which thread is the GUI thread: the application object's thread, or the process's main thread
// while there is no application object (tools, tests). Any thread.
namespace ov {
bool IsGuiThread();
}
