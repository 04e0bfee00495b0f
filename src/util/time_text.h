#pragma once
// RFC 3339 time texts in the machine's local time zone.

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace velmo {

// 2026-06-10T22:30:05+08:00, or …Z when the offset is zero. With
// withFraction, a non-zero fraction of a second follows the seconds with up
// to nine digits and no trailing zeros (2026-06-10T22:30:05.1234567+08:00).
std::string formatRFC3339(const platform::LocalTime& t, bool withFraction);

// The current local time as whole-second time text.
std::string nowTimeText();

}  // namespace velmo
