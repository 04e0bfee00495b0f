#include <gtest/gtest.h>

#include "util/strconv.h"
#include "util/text.h"

namespace {

TEST(TextTest, TrimSpaceRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"  abc \t\r\n", "abc"},
        {"\xe3\x80\x80" "a b\xc2\xa0", "a b"},               // ideographic and no-break space
        {"\xe2\x80\x83x\xe2\x80\xa8\xc2\x85", "x"},           // em space, line separator, NEL
        {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},                   // zero-width space is not white space
        {"\xff \t", "\xff"},                                   // invalid bytes stop the trim
        {" \t ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::trimSpace(c.in), c.want) << c.in;
}

TEST(TextTest, QuoteEscapesWhatCannotBeSeen) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"x", "\"x\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\t\x01\x7f", "\"\\n\\t\\x01\\x7f\""},
        {"caf\xc3\xa9 \xe4\xb8\xad", "\"caf\xc3\xa9 \xe4\xb8\xad\""},
        {"1\xc2\xa0" "2", "\"1\\u00a02\""},
        {"\xff", "\"\\xff\""},
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::quote(c.in), c.want) << c.in;
}

TEST(TextTest, SplitKeepsEmptyPieces) {
    auto parts = velmo::text::split(" 1, 2,,3 ", ',');
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2], "");
    EXPECT_EQ(parts[3], "3 ");
}

TEST(StrconvTest, ParseInt64) {
    struct Case {
        std::string in;
        std::int64_t want;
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
    };
    for (const auto& c : cases) {
        auto r = velmo::parseInt64(c.in);
        if (c.err.empty()) {
            ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
            EXPECT_EQ(*r, c.want) << c.in;
        } else {
            ASSERT_FALSE(r.ok()) << c.in;
            EXPECT_EQ(r.error().message(), c.err);
        }
    }
}

}  // namespace
