// Quoting of words in messages.
#include <gtest/gtest.h>

#include "util/quote.h"

namespace {

TEST(Quote, EscapesWhatCouldGarbleAReport) {
    struct Case {
        // Held as std::string so that the row with a NUL inside can state its length of 5 and keep
        // the x after it.
        std::string in, want;
    } cases[] = {
        {"musc", "\"musc\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\nnl\r", "\"tab\\there\\nnl\\r\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"\x1b[31m", "\"\\x1b[31m\""},
        {"\x7f", "\"\\x7f\""},
        {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},  // printable UTF-8 stays
        {"\xff\xfe", "\"\\xff\\xfe\""},                                  // not UTF-8
        {"\xc3", "\"\\xc3\""},                                          // cut-off sequence
        {"\xc2\x85", "\"\\u0085\""},                                    // C1 control
        {"\xe2\x80\xae", "\"\\u202e\""},                                // direction override
        {"'", "\"'\""},
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::quote(c.in), c.want) << c.in;
}

TEST(Quote, SingleLetterInSingleQuotes) {
    EXPECT_EQ(velmo::text::quoteChar('v'), "'v'");
    EXPECT_EQ(velmo::text::quoteChar('\''), "'\\''");
    EXPECT_EQ(velmo::text::quoteChar('"'), "'\"'");
    EXPECT_EQ(velmo::text::quoteChar('\n'), "'\\n'");
    EXPECT_EQ(velmo::text::quoteChar(0x01), "'\\x01'");
    // The argument is a code point, not a byte, so 0xE9 comes out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(velmo::text::quoteChar(0xE9), "'\xc3\xa9'");
}

// A word with a backquote or a newline gets double quotes and escapes instead; a tab does not
// cause this and stays raw.
TEST(Quote, BackquotedListFallsBackForUnsafeWords) {
    EXPECT_EQ(velmo::text::backquoteList({"nosuch"}), "[`nosuch`]");
    EXPECT_EQ(velmo::text::backquoteList({"a", "b c", "tab\tok"}), "[`a` `b c` `tab\tok`]");
    EXPECT_EQ(velmo::text::backquoteList({"x`y", "nl\n"}), "[\"x`y\" \"nl\\n\"]");
    EXPECT_EQ(velmo::text::backquoteList({}), "[]");
}

}  // namespace
