#include "platform/clock.h"

namespace platform {

UnixInstant splitUnixNanos(std::int64_t unixNanos) {
    std::int64_t secs = unixNanos / 1000000000LL;
    std::int64_t nanos = unixNanos % 1000000000LL;
    if (nanos < 0) {
        nanos += 1000000000LL;
        secs -= 1;
    }
    return {secs, nanos};
}

std::string nowTimeText() { return velmo::formatRFC3339(toLocalTime(nowUnixNanos()), false); }

}  // namespace platform
