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

struct UnixInstant {
    std::int64_t seconds;  // rounded down, also before the epoch
    std::int64_t nanos;    // 0..999999999
};

// An instant in nanoseconds split into whole seconds and the rest.
UnixInstant splitUnixNanos(std::int64_t unixNanos);

// The given instant in the machine's local time zone.
LocalTime toLocalTime(std::int64_t unixNanos);

}  // namespace platform
