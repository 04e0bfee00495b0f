#include <gtest/gtest.h>

#include <string>

#include "util/ascii.h"
#include "util/hex.h"

namespace {

TEST(HexTest, DigitValuesStopAtTheNeighboursOfTheirRanges) {
    struct Case {
        char c;
        int value;
    } cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'\xb9', -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmo::ascii::hexValue(c.c), c.value) << c.c;
        EXPECT_EQ(velmo::ascii::isHexDigit(c.c), c.value >= 0) << c.c;
        EXPECT_EQ(velmo::ascii::isHexDigit(static_cast<wchar_t>(static_cast<unsigned char>(c.c))), c.value >= 0);
    }
}

TEST(HexTest, PercentEscapesNeedTwoHexDigitsBeforeTheEnd) {
    struct Case {
        std::string text;
        size_t at;
        bool escape;
        char value;
    } cases[] = {
        {"%41", 0, true, 'A'},
        {"a%2fb", 1, true, '/'},
        {"%aF", 0, true, '\xaf'},
        {"%4", 0, false, 0},   // cut short by the end
        {"%", 0, false, 0},
        {"%4G", 0, false, 0},
        {"%%41", 0, false, 0},
        {"x41", 0, false, 0},  // no percent sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmo::hex::isPercentEscape(c.text, c.at), c.escape) << c.text;
        if (c.escape) {
            EXPECT_EQ(velmo::hex::percentEscapeValue(c.text, c.at), c.value) << c.text;
        }
    }
}

}  // namespace
