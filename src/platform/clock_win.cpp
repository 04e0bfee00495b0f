/*
 * Reads the system clock in FILETIME ticks and shifts it to the Unix epoch. For local time it asks
 * Windows only for the zone's offset at that instant, adds it to the seconds and does the calendar
 * arithmetic itself, so the fields and the stored offset agree.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t kEpochDeltaTicks = 116444736000000000LL;

std::int64_t ticksOf(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ft;
}

// The local zone's offset east of UTC at the given instant, daylight saving
// time included.
int offsetAt(std::int64_t unixSeconds) {
    std::int64_t ticks = unixSeconds * 10000000LL + kEpochDeltaTicks;
    if (ticks < 0) return 0;
    FILETIME utcFt = fileTimeOf(ticks);
    SYSTEMTIME utc, local;
    if (!::FileTimeToSystemTime(&utcFt, &utc)) return 0;
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
    FILETIME localFt;
    if (!::SystemTimeToFileTime(&local, &localFt)) return 0;
    // The local wall time, encoded as if it were UTC, minus the real UTC ticks is the offset:
    // 09:00 local against 08:00 UTC gives 3600.
    return static_cast<int>((ticksOf(localFt) - ticks) / 10000000LL);
}

}  // namespace

std::int64_t nowUnixNanos() {
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    return (ticksOf(ft) - kEpochDeltaTicks) * 100;
}

LocalTime toLocalTime(std::int64_t unixNanos) {
    auto [secs, nanos] = velmo::splitUnixNanos(unixNanos);
    int offset = offsetAt(secs);
    std::int64_t local = secs + offset;
    std::int64_t days = local / 86400;
    std::int64_t rem = local % 86400;
    // Division truncates toward zero, so before 1970 the remainder can be negative: local -1 gives
    // day 0 and rem -1, corrected here to day -1 and 86399, which is 23:59:59.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    LocalTime t{};
    velmo::civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rem / 3600);
    t.minute = static_cast<int>(rem / 60 % 60);
    t.second = static_cast<int>(rem % 60);
    t.nanosecond = static_cast<int>(nanos);
    t.offsetSeconds = offset;
    return t;
}

}  // namespace platform
