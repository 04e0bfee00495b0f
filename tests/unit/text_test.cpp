/*
 * Checks the velmo::text helpers against tables of inputs and expected results. A loop walks each
 * table and streams the input into the failure message, so a failing row names itself. The rows
 * work on bytes: non-ASCII characters are written as UTF-8 escapes, and length bounds count bytes
 * too. The tests share no state.
 */
#include <gtest/gtest.h>

#include "util/text.h"

namespace {

TEST(TextTest, TrimSpaceRemovesUnicodeWhiteSpaceOnly) {
    // A hex escape takes in every hex digit that follows it, so "\x80" "a b" is written as two
    // literals; joined, the escape would read as \x80a.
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

// Only the control byte goes, not the sequence it opens: ESC[31m loses its ESC and keeps the
// printable [31m.
TEST(TextTest, StripControlsKeepsLinesAndPrintableText) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"\x1b[31mred\x1b[0m\r\nok\x07\n", "[31mred[0m\nok\n"},
        {"a\tb\x7f\x01" "c", "a\tbc"},
        {"\xc2\x9b" "2J \xc3\xa9 \xe2\x86\x92", "2J \xc3\xa9 \xe2\x86\x92"},  // C1 CSI goes, text stays
        {"\x9b" "2J\xff", "\xef\xbf\xbd" "2J\xef\xbf\xbd"},                // stray bytes become U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::stripControls(c.in), c.want) << c.in;
}

// The bound includes the three-byte ellipsis. With 10, "0123456789a" keeps 7 bytes plus the mark;
// in the last row the arrow would end at byte 8, so the cut falls back to 5.
TEST(TextTest, SingleLineJoinsTrimsAndBoundsAMessage) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string want;
    } cases[] = {
        {"npm error code E404\r\nnpm error 404 Not Found\n\n  \nnpm error\tlog\n", 100,
         "npm error code E404; npm error 404 Not Found; npm error log"},
        {"\x1b[31mred\x1b[0m \x07", 100, "[31mred[0m"},
        {"", 10, ""},
        {"0123456789", 10, "0123456789"},                      // exactly the bound
        {"0123456789a", 10, "0123456\xe2\x80\xa6"},            // one byte over
        {"01234\xe2\x86\x92" "6789", 10, "01234\xe2\x80\xa6"},  // a character is never split
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::singleLine(c.in, c.max), c.want) << c.in;
}

TEST(TextTest, CaseFoldingTouchesASCIILettersOnly) {
    EXPECT_EQ(velmo::text::toLowerASCII("Node_Modules \xc3\x89@[`{"), "node_modules \xc3\x89@[`{");
    // '@' and '`' lie 0x20 apart just as 'A' and 'a' do, so a comparison that merely ignored that
    // bit would wrongly match them.
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"Content-Length", "content-LENGTH", true},
        {"", "", true},
        {"chunked", "chunked ", false},
        {"\xc3\x89", "\xc3\xa9", false},  // É and é differ: only A-Z fold
        {"@", "`", false},                 // the neighbours of A-Z and a-z
        {"[", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::equalFoldASCII(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// The second letter decides: "No" is lowered, "RPC" is kept, and a lone "A" has no second letter
// to protect it.
TEST(TextTest, ErrorTextsLoseTheirCapitalButNotAnInitialism) {
    struct Case {
        const char *in, *want;
    } cases[] = {
        {"No such file or directory", "no such file or directory"},
        {"RPC version wrong", "RPC version wrong"},  // an initialism keeps its capitals
        {"CPU time limit exceeded", "CPU time limit exceeded"},
        {"A", "a"},
        {"", ""},
        {"already lower", "already lower"},
        {"\xc3\x89" "chec", "\xc3\x89" "chec"},  // only A-Z change
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::lowerFirstLetter(c.in), c.want) << c.in;
}

TEST(TextTest, ReplaceAllReadsLeftToRightOnce) {
    struct Case {
        const char *text, *from, *to, *want;
    } cases[] = {
        {"%s completion > _%s", "%s", "velmo-cli", "velmo-cli completion > _velmo-cli"},
        {"@P@@P@", "@P@", "@P@@P@", "@P@@P@@P@@P@"},  // what is put in is not searched again
        {"aaa", "aa", "b", "ba"},
        {"no marks", "%s", "x", "no marks"},
        {"abc", "", "x", "abc"},
        {"%s", "%s", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::text::replaceAll(c.text, c.from, c.to), c.want) << c.text;
}

TEST(TextTest, SplitKeepsEmptyPieces) {
    auto parts = velmo::text::split(" 1, 2,,3 ", ',');
    // An assertion, because the lines below index up to parts[3].
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2], "");
    EXPECT_EQ(parts[3], "3 ");
}

}  // namespace
