#include "util/datetime.h"

#include <chrono>

#include <cstdio>
#include <cstdlib>

namespace velmo {

namespace chr = std::chrono;

Instant splitUnixNanos(std::int64_t unixNanos) {
    std::int64_t secs = unixNanos / 1000000000LL;
    std::int64_t nanos = unixNanos % 1000000000LL;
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
        std::snprintf(buf, sizeof buf, "%09d", t.nanosecond);
        std::string frac = buf;
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += '.';
        out += frac;
    }
    if (t.offsetSeconds == 0) {
        out += "Z";
    } else {
        int off = std::abs(t.offsetSeconds) / 60;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', off / 60, off % 60);
        out += buf;
    }
    return out;
}

}  // namespace velmo
