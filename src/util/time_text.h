#pragma once
// RFC 3339 time texts.

#include <cstdint>
#include <string>

namespace velmo {

// A moment on the calendar and clock of some time zone.
struct LocalTime {
    int year, month, day, hour, minute, second;  // month 1..12
    int nanosecond;
    int offsetSeconds;  // the zone's offset east of UTC
};

// 2026-06-10T22:30:05+08:00, or …Z when the offset is zero. With
// withFraction, a non-zero fraction of a second follows the seconds with up
// to nine digits and no trailing zeros (2026-06-10T22:30:05.1234567+08:00).
std::string formatRFC3339(const LocalTime& t, bool withFraction);

}  // namespace velmo
