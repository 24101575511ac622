#pragma once
// Readable texts for the 32-bit result codes that the archive plug-in returns. Any thread.
#include <cstdint>
#include <string>

// What a progress callback answers to stop the plug-in or an extraction (E_ABORT).
constexpr int32_t kOperationAborted = int32_t(0x80004004u);

std::string SystemErrorText(int32_t code);
