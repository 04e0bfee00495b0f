/*
 * Prints calendar fields as RFC 3339 text, taking them as given, with no range check or zone
 * conversion.
 */
#include "util/time_text.h"

#include <cstdio>
#include <cstdlib>

namespace velmo {

std::string formatRFC3339(const LocalTime& t, bool withFraction) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::string out = buf;
    if (withFraction && t.nanosecond != 0) {
        // Padding to nine digits keeps the leading zeros: 5000000 becomes 005000000, then .005
        // once trimmed.
        std::snprintf(buf, sizeof buf, "%09d", t.nanosecond);
        std::string frac = buf;
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += '.';
        out += frac;
    }
    if (t.offsetSeconds == 0) {
        out += "Z";
    } else {
        // The sign is written separately, so -12600 seconds becomes 210 minutes and prints -03:30.
        int off = std::abs(t.offsetSeconds) / 60;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', off / 60, off % 60);
        out += buf;
    }
    return out;
}

}  // namespace velmo
