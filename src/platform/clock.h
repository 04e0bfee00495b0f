#pragma once
// The wall clock and the local time zone.

#include <cstdint>

namespace platform {

// Nanoseconds since the Unix epoch.
std::int64_t nowUnixNanos();

struct LocalTime {
    int year, month, day, hour, minute, second;  // month 1..12
    int nanosecond;
    int offsetSeconds;  // local offset east of UTC
};

// The given instant in the machine's local time zone.
LocalTime toLocalTime(std::int64_t unixNanos);

}  // namespace platform
