/*
 * Checks how song ids given as text become 64-bit numbers, singly or as a comma-separated list.
 * Each test runs a table through its parser; the list's failure is checked after its loop. That
 * error names the bad item and then repeats the message the single parser gives for it.
 */
#include <gtest/gtest.h>

#include "cmd/music/song_ids.h"

namespace {

using cmd::music::parseSongID;
using cmd::music::parseSongIDs;

// Too many digits are reported before a bad character after them: 99999999999999999999x is out of
// range, while 1x is invalid syntax.
TEST(SongIdsTest, OneId) {
    struct Case {
        std::string in;
        std::int64_t want;
        // Empty marks a row that must parse.
        std::string err;
    } cases[] = {
        {"007", 7, ""},
        {"-5", -5, ""},
        {"+42", 42, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775808", 0, "parsing \"9223372036854775808\": value out of range"},
        {"99999999999999999999", 0, "parsing \"99999999999999999999\": value out of range"},
        {"99999999999999999999x", 0, "parsing \"99999999999999999999x\": value out of range"},
        {"x", 0, "parsing \"x\": invalid syntax"},
        {"1x", 0, "parsing \"1x\": invalid syntax"},
        {"-", 0, "parsing \"-\": invalid syntax"},
        {"1_000", 0, "parsing \"1_000\": invalid syntax"},
        {"0x10", 0, "parsing \"0x10\": invalid syntax"},
        {"1 2", 0, "parsing \"1 2\": invalid syntax"},
        {"\x01\"", 0, "parsing \"\\x01\\\"\": invalid syntax"},
    };
    for (const auto& c : cases) {
        auto r = parseSongID(c.in);
        if (c.err.empty()) {
            ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
            EXPECT_EQ(*r, c.want) << c.in;
        } else {
            ASSERT_FALSE(r.ok()) << c.in;
            EXPECT_EQ(r.error().message(), c.err);
        }
    }
}

// Blank items are skipped, so commas alone give an empty list and no error; order and duplicates
// are kept.
TEST(SongIdsTest, List) {
    using Ids = std::vector<std::int64_t>;
    struct Case {
        std::string in;
        Ids want;
    } cases[] = {
        {"", {}},
        {" , ,\t", {}},
        {" 1, 2,,3 ", {1, 2, 3}},
        {"32068120,233125060,32068120", {32068120, 233125060, 32068120}},
        {"\xe3\x80\x80" "5\xc2\xa0,6", {5, 6}},  // ideographic and no-break space around ids
    };
    for (const auto& c : cases) {
        auto r = parseSongIDs(c.in);
        ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
        EXPECT_EQ(*r, c.want) << c.in;
    }
    // The first bad item decides the error: x is named without its spaces, and the out-of-range
    // number after it goes unmentioned.
    auto bad = parseSongIDs("1, x ,99999999999999999999");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "invalid song id \"x\": parsing \"x\": invalid syntax");
}

}  // namespace
