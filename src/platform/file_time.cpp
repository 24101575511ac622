/*
 * Converts file times in 100 ns ticks since 1601 into local TDateTime day counts and formats them.
 * Integer civil-calendar arithmetic handles both directions, with localtime_r applying the zone.
 */
#include "platform/file_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// 369 years of 365 days plus 89 leap days, times 86400.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end, so January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // For March 1, doy is (153*0+2)/5 + 0 = 0; for January 1 (m=1, index 10), doy is 1532/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}
// From 1899-12-30 to 1970-01-01, so EncodeDateTime(1970,1,1,12,0,0) answers 25569.5.
constexpr int64_t kDays1899To1970 = 25569;
}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day)) + kDays1899To1970;
    return double(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

TDateTime FileTimeToLocalDateTime(uint64_t fileTime) {
    if (fileTime == 0) return 0;
    // The top bit is masked off so the tick count stays non-negative as int64_t.
    const int64_t ticks = int64_t(fileTime & 0x7FFFFFFFFFFFFFFFull);
    const int64_t unixSeconds = ticks / kFileTimeTicksPerSecond - kSecondsFrom1601To1970;
    const int64_t fraction = ticks % kFileTimeTicksPerSecond;
    const time_t t = time_t(unixSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    const TDateTime whole = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                           local.tm_min, local.tm_sec);
    return whole + double(fraction) / double(kFileTimeTicksPerSecond) / 86400.0;
}

std::string FormatDateTime(TDateTime value) {
    // Round to the nearest millisecond first so that 12:00:00 does not print as 11:59:59.
    const int64_t ms = int64_t(std::llround(value * 86400000.0));
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // Before 1899-12-30, ms is negative. For -0.25 days, division gives days 0 and rest -21600000,
    // which becomes days -1 and 18:00.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const int64_t seconds = rest / 1000;
    // civil from days since 1970
    int64_t z = days - kDays1899To1970 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = int64_t(yoe) + era * 400 + (m <= 2);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", (long long)y, m, d,
                  (long long)(seconds / 3600), (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    return text;
}
