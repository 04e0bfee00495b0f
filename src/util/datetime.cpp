/*
 * Turns dates into day counts, nanosecond counts and RFC 3339 texts into instants, and calendar
 * times into text, without reading a clock or the system's time zone. The date functions do not
 * check their arguments, so parseRFC3339 tests the ranges of year, month and day before it calls
 * daysFromCivil. No state is kept between calls.
 */
#include "util/datetime.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "util/ascii.h"

namespace velmo {

namespace chr = std::chrono;

namespace {

// The number in text[pos, pos+len) when it is all digits and within
// [lo, hi].
std::optional<int> fixedNumber(std::string_view text, size_t pos, size_t len, int lo, int hi) {
    // Parsing as unsigned makes from_chars refuse a minus sign, and the test of stop refuses a
    // field that is only partly digits, such as "1x". The caller guarantees that pos + len lies
    // within text.
    unsigned v = 0;
    const char* end = text.data() + pos + len;
    auto [stop, ec] = std::from_chars(text.data() + pos, end, v);
    if (ec != std::errc{} || stop != end) return std::nullopt;
    if (v < static_cast<unsigned>(lo) || v > static_cast<unsigned>(hi)) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

std::int64_t wholeSecondsBetween(Instant from, Instant to) {
    // From 10.9 s to 12.1 s this gives 12 - 10 - 1 = 1, since only 1.2 s have passed.
    return to.seconds - from.seconds - (to.nanos < from.nanos ? 1 : 0);
}

Instant splitUnixNanos(std::int64_t unixNanos) {
    std::int64_t secs = unixNanos / 1000000000LL;
    std::int64_t nanos = unixNanos % 1000000000LL;
    // Division truncates toward zero, so -1 ns first gives 0 s and -1 ns; borrowing a second makes
    // it -1 s and 999,999,999 ns.
    if (nanos < 0) {
        nanos += 1000000000LL;
        secs -= 1;
    }
    return {secs, static_cast<std::int32_t>(nanos)};
}

std::int64_t daysFromCivil(int year, int month, int day) {
    chr::year_month_day date{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                             chr::day{static_cast<unsigned>(day)}};
    return chr::sys_days{date}.time_since_epoch().count();
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    chr::year_month_day date{chr::sys_days{chr::days{days}}};
    year = static_cast<int>(date.year());
    month = static_cast<int>(static_cast<unsigned>(date.month()));
    day = static_cast<int>(static_cast<unsigned>(date.day()));
}

int daysInMonth(int year, int month) {
    chr::year_month_day_last last{chr::year{year}, chr::month_day_last{chr::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::string formatRFC3339(const LocalTime& t, bool withFraction) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::string out = buf;
    if (withFraction && t.nanosecond != 0) {
        // Padding to nine digits keeps leading zeros: 5,000,000 ns becomes "005000000", then
        // "005".
        std::snprintf(buf, sizeof buf, "%09d", t.nanosecond);
        std::string frac = buf;
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += '.';
        out += frac;
    }
    if (t.offsetSeconds == 0) {
        out += "Z";
    } else {
        // The sign is written separately, so the division works on the magnitude: -5400 s is 90
        // minutes, written "-01:30".
        int off = std::abs(t.offsetSeconds) / 60;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', off / 60, off % 60);
        out += buf;
    }
    return out;
}

std::optional<Instant> parseRFC3339(std::string_view s) {
    // 2006-01-02T15:04:05 is the fixed part.
    if (s.size() < 19) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    auto year = fixedNumber(s, 0, 4, 0, 9999);
    auto month = fixedNumber(s, 5, 2, 1, 12);
    // Must come before daysInMonth, which needs both values to be present and the month valid.
    if (!year || !month) return std::nullopt;
    auto day = fixedNumber(s, 8, 2, 1, daysInMonth(*year, *month));
    auto hour = fixedNumber(s, 11, 2, 0, 23);
    auto minute = fixedNumber(s, 14, 2, 0, 59);
    // A leap second written as 60 is refused.
    auto second = fixedNumber(s, 17, 2, 0, 59);
    if (!day || !hour || !minute || !second) return std::nullopt;

    size_t pos = 19;
    std::int32_t nanos = 0;
    // A dot without a digit after it is left for the zone test, which refuses it.
    if (pos + 1 < s.size() && s[pos] == '.' && ascii::isDigit(s[pos + 1])) {
        ++pos;
        int digits = 0;
        while (pos < s.size() && ascii::isDigit(s[pos])) {
            if (digits < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        // Scales a short fraction to nanoseconds: ".5" becomes 500,000,000.
        for (; digits < 9; ++digits) nanos *= 10;
    }

    std::int64_t offsetSeconds = 0;
    std::string_view zone = s.substr(pos);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        auto oh = fixedNumber(zone, 1, 2, 0, 23);
        auto om = fixedNumber(zone, 4, 2, 0, 59);
        if (!oh || !om) return std::nullopt;
        offsetSeconds = (*oh * 60 + *om) * 60;
        if (zone[0] == '-') offsetSeconds = -offsetSeconds;
    }

    std::int64_t days = daysFromCivil(*year, *month, *day);
    // Local time is ahead of UTC by the offset, hence the subtraction: 22:30:05+08:00 is 14:30:05
    // UTC.
    std::int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return Instant{secs, nanos};
}

}  // namespace velmo
