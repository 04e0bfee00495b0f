#pragma once
// The wall clock and the local time zone.

#include <cstdint>
#include <string>

#include "util/datetime.h"

namespace platform {

// Nanoseconds since the Unix epoch.
std::int64_t nowUnixNanos();

using velmo::LocalTime;

// The given instant in the machine's local time zone.
LocalTime toLocalTime(std::int64_t unixNanos);

// The current local time as whole-second RFC 3339 time text.
std::string nowTimeText();

}  // namespace platform
