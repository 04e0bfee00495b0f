// The readers of switch and integer values.
#include <gtest/gtest.h>

#include <cstdint>

#include "cli/values.h"

namespace {

// Three spellings of each word are accepted, not every mix of cases, so "tRUE" fails. Spaces are
// not trimmed.
TEST(CliValues, SwitchWords) {
    for (const char* on : {"1", "t", "T", "true", "TRUE", "True"}) {
        auto v = cli::parseSwitchValue(on);
        // ASSERT ends the test here, so a failed result is never dereferenced below.
        ASSERT_TRUE(v.ok()) << on;
        EXPECT_TRUE(*v) << on;
    }
    for (const char* off : {"0", "f", "F", "false", "FALSE", "False"}) {
        auto v = cli::parseSwitchValue(off);
        ASSERT_TRUE(v.ok()) << off;
        EXPECT_FALSE(*v) << off;
    }
    for (const char* bad : {"", "yes", "on", "tRUE", "maybe", " true", "2"}) {
        EXPECT_FALSE(cli::parseSwitchValue(bad).ok()) << bad;
    }
    EXPECT_EQ(cli::parseSwitchValue("maybe").error().message(), "parse error: \"maybe\" is not a valid switch value");
}

// The prefix sets the base: 0x1F is 16 + 15 = 31, and 017 is octal like 0o17, giving 15. One
// underscore may stand between digits or right after a prefix.
TEST(CliValues, Integers) {
    struct Case {
        const char* in;
        std::int64_t want;
    } good[] = {
        {"0", 0},
        {"20", 20},
        {"-5", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0o17", 15},
        {"0O17", 15},
        {"017", 15},
        {"00", 0},
        {"0b101", 5},
        {"-0b11", -3},
        {"1_000_000", 1000000},
        {"0x_ff", 255},
        {"0_7", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x7fffffffffffffff", INT64_MAX},
    };
    for (const auto& c : good) {
        auto v = cli::parseIntValue(c.in);
        // The streamed part is evaluated only on failure, so error() is not called on a good
        // result.
        ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().message();
        EXPECT_EQ(*v, c.want) << c.in;
    }

    // "08" fails because the leading 0 means octal. The last entry is a full-width digit, not
    // ASCII 1.
    const char* syntax[] = {"", "-", "+", "abc", "12x", "1.5", "08", "0x", "0b", "0b2", "0o8", "_1",
                            "1_",  "1__0", "0x_", "--1", "+-1", " 1", "1 ", "１"};
    for (const char* in : syntax) {
        auto v = cli::parseIntValue(in);
        ASSERT_FALSE(v.ok()) << in;
        EXPECT_NE(v.error().message().find("is not a valid integer"), std::string::npos) << in;
    }

    // 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits. In the last entry the
    // overflow is reported, not the trailing x.
    const char* range[] = {"9223372036854775808", "-9223372036854775809", "99999999999999999999",
                           "0x8000000000000000", "18446744073709551616", "99999999999999999999x"};
    for (const char* in : range) {
        auto v = cli::parseIntValue(in);
        ASSERT_FALSE(v.ok()) << in;
        EXPECT_NE(v.error().message().find("is out of range"), std::string::npos) << in;
    }
    EXPECT_EQ(cli::parseIntValue("99999999999999999999").error().message(),
              "parse error: \"99999999999999999999\" is out of range for a 64-bit integer");
    EXPECT_EQ(cli::parseIntValue("12x").error().message(), "parse error: \"12x\" is not a valid integer");
}

}  // namespace
