#pragma once
// File times (100 ns since 1601 UTC) and TDateTime values (days since 1899-12-30, local time).
#include <cstdint>
#include <string>

using TDateTime = double;

// Local time with the zone rules of that date; 0 when fileTime is 0 or out of range.
TDateTime FileTimeToLocalDateTime(uint64_t fileTime);
// "YYYY-MM-DD HH:MM:SS" of a TDateTime.
std::string FormatDateTime(TDateTime value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
