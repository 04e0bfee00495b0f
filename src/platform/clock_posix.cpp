/*
 * Reads the realtime clock and breaks an instant into local calendar fields by the C library's
 * zone rules.
 */
#include <time.h>

#include "platform/clock.h"

namespace platform {

std::int64_t nowUnixNanos() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

LocalTime toLocalTime(std::int64_t unixNanos) {
    auto [secs, nanos] = velmo::splitUnixNanos(unixNanos);
    time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    ::localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,  tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     static_cast<int>(nanos), static_cast<int>(tm.tm_gmtoff)};
}

}  // namespace platform
