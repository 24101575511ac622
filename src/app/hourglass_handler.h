#pragma once
// Shows the busy cursor while a reference to the handler is held. GUI thread.
#include <memory>

class THourglassHandler {
public:
    THourglassHandler();
    ~THourglassHandler();
    THourglassHandler(const THourglassHandler&) = delete;
    THourglassHandler& operator=(const THourglassHandler&) = delete;
};

using IHourglassHandler = std::shared_ptr<THourglassHandler>;
inline IHourglassHandler HourglassHandler() { return std::make_shared<THourglassHandler>(); }
