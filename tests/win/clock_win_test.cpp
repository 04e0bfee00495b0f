// The wall clock and its local time.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "platform/clock.h"

namespace {

TEST(ClockWin, NowAndLocalTimeAgree) {
    std::int64_t now = platform::nowUnixNanos();
    std::int64_t sys = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The two clocks are read one after the other, so they may differ; two seconds is the
    // allowance.
    EXPECT_LT(std::llabs(now - sys), 2000000000LL);
    // 2026-06-10T14:30:05.1234567Z
    const std::int64_t t = 1781101805123456700LL;
    platform::LocalTime lt = platform::toLocalTime(t);
    EXPECT_EQ(lt.nanosecond, 123456700);
    EXPECT_EQ(lt.second, 5);
    // The wall-clock fields minus the offset give back the instant.
    std::int64_t localSecs = ((lt.hour * 60LL + lt.minute) * 60 + lt.second) - lt.offsetSeconds;
    // Local time may fall on another date. At ten hours ahead it is 00:30:05 on the 11th: 1805 -
    // 36000 + 86400 gives 52205, which is 14:30:05.
    std::int64_t dayShift = lt.day == 10 ? 0 : (lt.day == 11 ? 86400 : -86400);
    EXPECT_EQ(lt.year, 2026);
    EXPECT_EQ(lt.month, 6);
    EXPECT_EQ(localSecs + dayShift, (14 * 60 + 30) * 60 + 5);
    // One nanosecond before 1970 must round down to the earlier second, leaving a positive
    // remainder.
    platform::LocalTime before = platform::toLocalTime(-1);
    EXPECT_EQ(before.nanosecond, 999999999);
}

}  // namespace
