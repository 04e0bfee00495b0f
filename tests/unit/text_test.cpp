#include <gtest/gtest.h>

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

TEST(TextTest, SplitKeepsEmptyPieces) {
    auto parts = velmo::text::split(" 1, 2,,3 ", ',');
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2], "");
    EXPECT_EQ(parts[3], "3 ");
}

}  // namespace
