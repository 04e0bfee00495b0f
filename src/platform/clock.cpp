/*
 * Gives the current time, converted to local time, as RFC 3339 text.
 */
#include "platform/clock.h"

namespace platform {

std::string nowTimeText() { return velmo::formatRFC3339(toLocalTime(nowUnixNanos()), false); }

}  // namespace platform
