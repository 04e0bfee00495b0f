#include <gtest/gtest.h>
#include <array>

#include "util/datetime.h"

namespace {

TEST(DateTimeTest, OffsetsAndFractions) {
    velmo::LocalTime t{2026, 6, 10, 22, 30, 5, 123456700, 8 * 3600};
    EXPECT_EQ(velmo::formatRFC3339(t, false), "2026-06-10T22:30:05+08:00");
    EXPECT_EQ(velmo::formatRFC3339(t, true), "2026-06-10T22:30:05.1234567+08:00");
    t.offsetSeconds = 0;
    t.nanosecond = 0;
    EXPECT_EQ(velmo::formatRFC3339(t, true), "2026-06-10T22:30:05Z");
    t.offsetSeconds = -(5 * 3600 + 30 * 60);
    EXPECT_EQ(velmo::formatRFC3339(t, false), "2026-06-10T22:30:05-05:30");
}

TEST(DateTimeTest, CalendarDaysBothWays) {
    struct Case {
        int y, m, d;
        std::int64_t days;
    } cases[] = {
        {1970, 1, 1, 0},      {1969, 12, 31, -1},  {2000, 2, 29, 11016},
        {1, 1, 1, -719162},   {9999, 12, 31, 2932896}, {0, 3, 1, -719468},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmo::daysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        velmo::civilFromDays(c.days, y, m, d);
        EXPECT_EQ((std::array{y, m, d}), (std::array{c.y, c.m, c.d})) << c.days;
    }
    EXPECT_EQ(velmo::daysInMonth(2024, 2), 29);
    EXPECT_EQ(velmo::daysInMonth(1900, 2), 28);
    EXPECT_EQ(velmo::daysInMonth(2000, 2), 29);
    EXPECT_EQ(velmo::daysInMonth(2026, 4), 30);
    EXPECT_EQ(velmo::daysInMonth(0, 2), 29);
}

TEST(DateTimeTest, SplitRoundsDownBeforeTheEpoch) {
    EXPECT_EQ(velmo::splitUnixNanos(-1).seconds, -1);
    EXPECT_EQ(velmo::splitUnixNanos(-1).nanos, 999999999);
    EXPECT_EQ(velmo::splitUnixNanos(1500000000).seconds, 1);
    EXPECT_EQ(velmo::splitUnixNanos(1500000000).nanos, 500000000);
}

}  // namespace
