#include <gtest/gtest.h>

#include "util/base64.h"

namespace {

using velmo::base64::decodeLenient;
using velmo::base64::decodePadded;
using velmo::base64::decodeUnpadded;

TEST(Base64Test, PaddedKeepsTheGroupsBeforeAFailure) {
    struct Case {
        const char* in;
        std::string want;
        bool ok;
    } cases[] = {
        {"", "", true},
        {"QUJD", "ABC", true},
        {"QUJDRA==", "ABCD", true},
        {"QUJDREU=", "ABCDE", true},
        {"QUJD\r\nRA==\n", "ABCD", true},  // line breaks anywhere are skipped
        {"QUJDRA", "ABC", false},          // missing fill: the last group fails
        {"QUJD*QUJD", "ABC", false},       // a bad character stops decoding
        {"*QUJD", "", false},
        {"QQ==QUJD", "A", false},          // a filled group keeps its byte, text after it fails
        {"QQ=", "", false},
        {"Q===", "", false},
    };
    for (const auto& c : cases) {
        auto d = decodePadded(c.in);
        EXPECT_EQ(d.bytes, c.want) << c.in;
        EXPECT_EQ(d.ok, c.ok) << c.in;
    }
}

TEST(Base64Test, UnpaddedTakesShortLastGroupsAndRefusesFill) {
    struct Case {
        const char* in;
        std::string want;
        bool ok;
    } cases[] = {
        {"QUJDRA", "ABCD", true},
        {"QUJDREU", "ABCDE", true},
        {"QUJDRA==", "ABC", false},
        {"QUJDR", "ABC", false},  // one character cannot make a byte
    };
    for (const auto& c : cases) {
        auto d = decodeUnpadded(c.in);
        EXPECT_EQ(d.bytes, c.want) << c.in;
        EXPECT_EQ(d.ok, c.ok) << c.in;
    }
}

TEST(Base64Test, LenientTriesUnpaddedOnlyWhenPaddedYieldsNothing) {
    EXPECT_EQ(decodeLenient("QUJDRA"), "ABC");  // first try already gave bytes
    EXPECT_EQ(decodeLenient("RA"), "D");
    EXPECT_EQ(decodeLenient("QUI"), "AB");
    EXPECT_EQ(decodeLenient("!!!!"), "");
    std::string png("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(decodeLenient("iVBORw0KGgo="), png);
    EXPECT_EQ(decodeLenient("iVBORw0KGgo"), png.substr(0, 6));
}

}  // namespace
