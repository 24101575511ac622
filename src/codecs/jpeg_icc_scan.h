#pragma once
// Collects the colour profile that a JPEG stream carries in its APP2 "ICC_PROFILE" chunks,
// walking the markers of the whole stream. Any thread.
#include <cstdint>
#include <vector>

class TOVStream;

// Reads from the current position to the end and puts the position back. Empty when the
// stream holds no profile.
std::vector<uint8_t> ScanJpegIccProfile(TOVStream& stream);
