#pragma once
// Instants, calendar dates and RFC 3339 time texts, on <chrono>'s civil
// calendar (the proleptic Gregorian one).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// An instant as seconds and nanoseconds since the Unix epoch; seconds span
// years 0001 to 9999, beyond what a nanosecond count can hold.
struct Instant {
    std::int64_t seconds = 0;  // rounded down, also before the epoch
    std::int32_t nanos = 0;    // 0 .. 999,999,999
};

// An instant in nanoseconds split into whole seconds and the rest.
Instant splitUnixNanos(std::int64_t unixNanos);

// The whole seconds from `from` to `to`, rounded down: negative when `to`
// comes first. The time between is this plus a fraction below one second.
std::int64_t wholeSecondsBetween(Instant from, Instant to);

// Days from 1970-01-01 to the date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// 28 to 31.
int daysInMonth(int year, int month);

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

// The instant of such a text: "2006-01-02T15:04:05[.fraction](Z|±hh:mm)",
// with any number of fraction digits (those beyond the ninth are dropped);
// nothing else is accepted.
std::optional<Instant> parseRFC3339(std::string_view text);

}  // namespace velmo
