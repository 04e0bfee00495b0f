#include <gtest/gtest.h>

#include "util/json_read.h"

namespace {

using velmo::json::Value;

TEST(JsonRead, SyntaxErrorsAndTopLevelKinds) {
    for (const char* bad : {"", "  ", "{", "{\"a\":}", "nul", "{} x", "{'a':1}"}) {
        auto r = velmo::json::parse(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().message().starts_with("json: ")) << r.error().message();
    }
    EXPECT_EQ(velmo::json::parse("").error().message(), "json: unexpected end of input");
    std::string a = "keep", b = "keep";
    EXPECT_TRUE(velmo::json::decodeTextRecord(" null ", {{"a", &a}}));
    EXPECT_EQ(a, "keep");
    EXPECT_EQ(velmo::json::decodeTextRecord("\"x\"", {{"a", &a}}).error().message(),
              "json: cannot decode string into a record");
}

TEST(JsonRead, MemberMatchingAndTypes) {
    auto v = velmo::json::parse(
        R"({"ErrCode": 1, "errcode": 2, "Big": 18446744073709551615, "neg": -5, "f": 1.0, "t": true,)"
        R"( "s": "caf\u00e9 \ud83c\udfb5", "bad": ")" "\xff" R"("})");
    ASSERT_TRUE(v) << v.error().message();
    std::int64_t n = 0;
    EXPECT_TRUE(velmo::json::getInt64(*v, "errcode", n));
    EXPECT_EQ(n, 2);  // the last member that matches wins
    EXPECT_TRUE(velmo::json::getInt64(*v, "NEG", n));
    EXPECT_EQ(n, -5);
    EXPECT_EQ(velmo::json::getInt64(*v, "big", n).error().message(),
              "json: cannot decode number into field big of type int64");
    EXPECT_EQ(velmo::json::getInt64(*v, "f", n).error().message(),
              "json: cannot decode number into field f of type int64");
    bool t = false;
    EXPECT_TRUE(velmo::json::getBool(*v, "T", t));
    EXPECT_TRUE(t);
    std::string s;
    EXPECT_TRUE(velmo::json::getString(*v, "s", s));
    EXPECT_EQ(s, "café \xF0\x9F\x8E\xB5");
    EXPECT_TRUE(velmo::json::getString(*v, "bad", s));
    EXPECT_EQ(s, "\xEF\xBF\xBD");
    EXPECT_EQ(velmo::json::getString(*v, "t", s, "data.t").error().message(),
              "json: cannot decode bool into field data.t of type string");
    EXPECT_TRUE(velmo::json::getString(*v, "missing", s));
}

TEST(JsonRead, SurrogatesDepthAndByteOrderMark) {
    struct Case {
        std::string text;
        std::string member;  // the value of "m"; empty when the text must fail
    } cases[] = {
        {R"({"m": "a\ud800b"})", "a\xEF\xBF\xBD" "b"},                      // lone high half
        {R"({"m": "\udc00\ud83c\udfb5"})", "\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},  // lone low half, then a pair
        {R"({"m": "\ud800\u0041"})", "\xEF\xBF\xBD" "A"},                // high half before a non-surrogate
        {R"({"m": "\\ud800"})", "\\ud800"},                             // an escaped backslash, no escape
        {"\xEF\xBB\xBF{\"m\": \"x\"}", ""},
        {std::string(10000, '[') + std::string(10000, ']'), "-"},         // deepest accepted
        {std::string(10001, '[') + std::string(10001, ']'), ""},
        {std::string(3000000, '[') + std::string(3000000, ']'), ""},
    };
    for (const auto& c : cases) {
        auto v = velmo::json::parse(c.text);
        std::string shown = c.text.substr(0, 40);
        if (c.member.empty()) {
            EXPECT_FALSE(v) << shown;
            continue;
        }
        ASSERT_TRUE(v) << shown << ": " << v.error().message();
        if (c.member == "-") continue;
        std::string m;
        EXPECT_TRUE(velmo::json::getString(*v, "m", m)) << shown;
        EXPECT_EQ(m, c.member) << shown;
    }
    EXPECT_EQ(velmo::json::parse(std::string(10001, '[')).error().message(), "json: exceeded max depth");
}

TEST(JsonRead, EveryMatchingMemberIsDecodedInTurn) {
    struct Case {
        const char* text;
        std::int64_t want;
        bool fails;
    } cases[] = {
        {R"({"n": 5, "N": null})", 5, false},
        {R"({"n": "x", "n": 5})", 5, true},
        {R"({"n": 4, "n": "x"})", 4, true},
    };
    for (const auto& c : cases) {
        auto v = velmo::json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        std::int64_t n = 0;
        EXPECT_EQ(bool(velmo::json::getInt64(*v, "n", n)), !c.fails) << c.text;
        EXPECT_EQ(n, c.want) << c.text;
    }
}

}  // namespace
