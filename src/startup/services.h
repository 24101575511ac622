#pragma once
// What the application, the tool, the tests and the benchmarks connect at start-up: image
// loading reaches the codecs and the archives only through these registrations. Any thread.
#include <string>

// Loads the archive plug-in (plugInPath: its ".so" file or a folder; empty searches for it as the
// application does) and registers the built-in codecs and the archive entry source. Safe to call
// again: the registrations are made once, a plug-in that is already loaded stays, and one that was
// missing is looked for again. True when the archive plug-in is loaded.
bool RegisterQuorvixServices(const std::string& plugInPath = std::string());
