#pragma once
// The wall clock and the local time zone.

#include <cstdint>
#include <string>

#include "util/time_text.h"

namespace platform {

// Nanoseconds since the Unix epoch.
std::int64_t nowUnixNanos();

using velmo::LocalTime;

struct UnixInstant {
    std::int64_t seconds;  // rounded down, also before the epoch
    std::int64_t nanos;    // 0..999999999
};

// An instant in nanoseconds split into whole seconds and the rest.
UnixInstant splitUnixNanos(std::int64_t unixNanos);

// The given instant in the machine's local time zone.
LocalTime toLocalTime(std::int64_t unixNanos);

// The current local time as whole-second RFC 3339 time text.
std::string nowTimeText();

}  // namespace platform
