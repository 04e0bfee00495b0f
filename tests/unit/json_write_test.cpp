#include <gtest/gtest.h>

#include "util/json_write.h"

namespace {

TEST(JsonWriteTest, EscapesLikeThePeersExpect) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {"<a&b>", "\\u003ca\\u0026b\\u003e"},
        {"\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
        {"caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
        {"bad\xff\xc3", "bad\\ufffd\\ufffd"},
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},  // a UTF-16 surrogate is not UTF-8
        {"\x7f", "\x7f"},
    };
    for (const auto& c : cases) EXPECT_EQ(velmo::json::escape(c.in), c.want) << c.in;
}

TEST(JsonWriteTest, IndentedObjectHasNoFinalNewline) {
    EXPECT_EQ(velmo::json::indentedObject({{"mid", std::string("a")}, {"dfid", std::string("b")}}),
              "{\n  \"mid\": \"a\",\n  \"dfid\": \"b\"\n}");
    EXPECT_EQ(velmo::json::indentedObject({{"ok", true}, {"n", std::int64_t{-3}}}),
              "{\n  \"ok\": true,\n  \"n\": -3\n}");
}

TEST(JsonWriteTest, LineObjectCompactAndSpaced) {
    using velmo::json::Spacing;
    const velmo::json::Members members = {{"b", "x<y"},
                                          {"a", std::int64_t{7}},
                                          {"ids", std::vector<std::int64_t>{1, -2}},
                                          {"ok", false}};
    EXPECT_EQ(velmo::json::lineObject(members, Spacing::Compact),
              "{\"b\":\"x\\u003cy\",\"a\":7,\"ids\":[1,-2],\"ok\":false}");
    EXPECT_EQ(velmo::json::lineObject(members, Spacing::Spaced),
              "{\"b\": \"x\\u003cy\", \"a\": 7, \"ids\": [1, -2], \"ok\": false}");
    EXPECT_EQ(velmo::json::lineObject({}, Spacing::Compact), "{}");
}

}  // namespace
