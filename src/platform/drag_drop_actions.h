#pragma once
// Which drop effects a drag offers or a drop target accepts, as bits.
#include <cstdint>

enum : uint8_t { ovdaCopy = 1, ovdaMove = 2 };
using TOVFileDragDropActions = uint8_t;
