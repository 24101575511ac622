#pragma once
// Readable texts for the 32-bit result codes that the archive plug-in returns. Any thread.
#include <cstdint>
#include <string>

std::string SystemErrorText(int32_t code);
