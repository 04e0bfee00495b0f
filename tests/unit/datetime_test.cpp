/*
 * Checks the conversions between calendar dates, RFC 3339 text and seconds since 1970. Writing and
 * reading are first tested apart against fixed values, then together by reading back what was
 * written. The day arithmetic and the splitting of nanoseconds are tested on their own, mostly
 * around leap years and before the epoch, where rounding toward zero would give wrong results.
 */
#include <gtest/gtest.h>
#include <array>

#include "util/datetime.h"

namespace {

TEST(DateTimeTest, OffsetsAndFractions) {
    // The nanoseconds 123456700 are written as .1234567, without the trailing zeros.
    velmo::LocalTime t{2026, 6, 10, 22, 30, 5, 123456700, 8 * 3600};
    EXPECT_EQ(velmo::formatRFC3339(t, false), "2026-06-10T22:30:05+08:00");
    EXPECT_EQ(velmo::formatRFC3339(t, true), "2026-06-10T22:30:05.1234567+08:00");
    t.offsetSeconds = 0;
    // With no nanoseconds the fraction disappears even when it is asked for, and a zero offset is
    // written as Z.
    t.nanosecond = 0;
    EXPECT_EQ(velmo::formatRFC3339(t, true), "2026-06-10T22:30:05Z");
    t.offsetSeconds = -(5 * 3600 + 30 * 60);
    EXPECT_EQ(velmo::formatRFC3339(t, false), "2026-06-10T22:30:05-05:30");
}

TEST(DateTimeTest, ReadsOffsetsAndFractions) {
    // The offset is subtracted from the local time, and nanos counts forward from seconds. For
    // 23:59:59.5-00:30 on the last day of 1969, the local time is second -1; taking away -1800
    // gives 1799, with the half second still positive.
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::int32_t nanos;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"2026-06-10T22:30:05.1234567+08:00", 1781101805, 123456700},
        {"2026-06-10T14:30:05Z", 1781101805, 0},
        {"1969-12-31T23:59:59.5-00:30", 1799, 500000000},
        {"2024-02-29T00:00:00.0000000019Z", 1709164800, 1},  // digits past the ninth dropped
        {"0001-01-01T00:00:00Z", -62135596800, 0},
        {"9999-12-31T23:59:59.999999999-23:59", 253402387139, 999999999},
    };
    for (const auto& c : cases) {
        auto t = velmo::parseRFC3339(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(t->seconds, c.seconds) << c.text;
        EXPECT_EQ(t->nanos, c.nanos) << c.text;
    }
}

TEST(DateTimeTest, RefusesOtherForms) {
    // Near misses, most of them one detail away from a valid text: lower-case t or z, a point
    // without digits, an offset lacking its colon or out of range, second 60, 29 February in a
    // common year, a sign in the year, a trailing space.
    const char* bad[] = {
        "",
        "2026-06-10",
        "2026-06-10 22:30:05Z",
        "2026-06-10t22:30:05Z",
        "2026-06-10T22:30:05",
        "2026-06-10T22:30:05z",
        "2026-06-10T22:30:05.Z",
        "2026-06-10T22:30:05+0800",
        "2026-06-10T22:30:05+24:00",
        "2026-06-10T22:30:05+08:60",
        "2026-06-10T24:00:00Z",
        "2026-06-10T23:59:60Z",
        "2023-02-29T00:00:00Z",
        "2026-13-01T00:00:00Z",
        "2026-00-01T00:00:00Z",
        "2026-06-00T00:00:00Z",
        "+026-06-10T22:30:05Z",
        "2026-06-10T22:30:05Z ",
        "Wed, 10 Jun 2026 22:30:05 +0800",
    };
    for (const char* text : bad) EXPECT_FALSE(velmo::parseRFC3339(text).has_value()) << text;
}

// What the program writes it reads back as the same instant.
TEST(DateTimeTest, WrittenTextReadsBackAsTheSameInstant) {
    // The first two rows are the same second seen from two offsets: 22:30:05 at +08:00 and
    // 09:00:05 at -05:30 are both 14:30:05 UTC. The second row's single nanosecond needs all nine
    // digits to survive.
    struct Case {
        velmo::LocalTime time;
        std::int64_t seconds;
    } cases[] = {
        {{2026, 6, 10, 22, 30, 5, 123456700, 8 * 3600}, 1781101805},
        {{2026, 6, 10, 9, 0, 5, 1, -(5 * 3600 + 30 * 60)}, 1781101805},
        {{1969, 12, 31, 23, 59, 59, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        std::string text = velmo::formatRFC3339(c.time, true);
        auto back = velmo::parseRFC3339(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->seconds, c.seconds) << text;
        EXPECT_EQ(back->nanos, c.time.nanosecond) << text;
    }
}

TEST(DateTimeTest, CalendarDaysBothWays) {
    // Days are counted from 1970-01-01, which is day 0, so earlier dates are negative. Year 0 is
    // accepted as an ordinary year.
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
        // The parentheses around each array keep the macro from splitting its arguments at the
        // commas inside the braces.
        EXPECT_EQ((std::array{y, m, d}), (std::array{c.y, c.m, c.d})) << c.days;
    }
    EXPECT_EQ(velmo::daysInMonth(2024, 2), 29);
    // A century year is a leap year only if 400 divides it, so 1900 is not, while 2000 and year 0
    // are.
    EXPECT_EQ(velmo::daysInMonth(1900, 2), 28);
    EXPECT_EQ(velmo::daysInMonth(2000, 2), 29);
    EXPECT_EQ(velmo::daysInMonth(2026, 4), 30);
    EXPECT_EQ(velmo::daysInMonth(0, 2), 29);
}

TEST(DateTimeTest, SplitRoundsDownBeforeTheEpoch) {
    // One nanosecond before the epoch is second -1 plus 999999999 ns. Plain division would give
    // second 0 and a negative remainder.
    EXPECT_EQ(velmo::splitUnixNanos(-1).seconds, -1);
    EXPECT_EQ(velmo::splitUnixNanos(-1).nanos, 999999999);
    EXPECT_EQ(velmo::splitUnixNanos(1500000000).seconds, 1);
    EXPECT_EQ(velmo::splitUnixNanos(1500000000).nanos, 500000000);
}

TEST(DateTimeTest, WholeSecondsBetweenRoundDown) {
    // The nanoseconds must take part in the result. From {-5, 999999999} to {-4, 0} the seconds
    // differ by one, yet a single nanosecond has passed, so the answer is 0.
    struct Case {
        velmo::Instant from, to;
        std::int64_t seconds;
    } cases[] = {
        {{100, 0}, {100, 0}, 0},
        {{100, 500}, {101, 499}, 0},  // 999,999,999 ns short of a second
        {{100, 500}, {101, 500}, 1},
        {{100, 0}, {99, 999999999}, -1},  // the end a nanosecond before the start
        {{-5, 999999999}, {-4, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmo::wholeSecondsBetween(c.from, c.to), c.seconds) << c.from.seconds << "." << c.from.nanos;
    }
}

}  // namespace
