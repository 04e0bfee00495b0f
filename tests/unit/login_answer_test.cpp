/*
 * Checks how the bodies of two login answers are read into plain fields. Every table row pairs one
 * body with the status, nickname and secret it must yield, and a loop feeds the rows to
 * readCheckAnswer. Unusable input shows up as zero or empty fields.
 */
#include <gtest/gtest.h>

#include "cmd/auth/answer.h"

namespace {

using cmd::auth::readCheckAnswer;
using cmd::auth::readQRCodeAnswer;

TEST(LoginAnswerTest, QRCodeAnswerFields) {
    auto a = readQRCodeAnswer(R"({"errcode":0,"data":{"qrcode":"c1","qrcode_img":"data:image/png;base64,QQ=="}})");
    EXPECT_EQ(a.QRCode, "c1");
    EXPECT_EQ(a.QRCodeImg, "data:image/png;base64,QQ==");
}

// A bad field falls back alone and leaves its neighbours intact: a status of "4" in quotes gives
// 0, yet Ann and s still arrive.
TEST(LoginAnswerTest, EachFieldIsReadOnItsOwn) {
    struct Case {
        const char* body;
        std::int64_t status;
        std::string nick, secret;
    } cases[] = {
        {R"({"data":{"status":4,"nick_name":"Ann","secret":"s"}})", 4, "Ann", "s"},
        {R"({"data":{"status":"4","nick_name":"Ann","secret":"s"}})", 0, "Ann", "s"},  // wrong type
        {R"({"data":{"status":3,"nick_name":7,"secret":null}})", 3, "", ""},
        {R"({"data":{"status":4.0,"nick_name":"Ann"}})", 0, "Ann", ""},                // a fraction
        {R"({"data":{"status":9223372036854775808}})", 0, "", ""},                     // too large
        {R"({"data":{"status":-1}})", -1, "", ""},
        {R"({"Data":{"STATUS":1,"Nick_Name":"Bo"}})", 1, "Bo", ""},                     // letter case
        {R"({"data":{"status":1,"Status":3}})", 3, "", ""},                             // later wins
        {R"({"data":{"status":4,"status":"x","status":null,"nick_name":"A"}})", 4, "A", ""},  // ...when usable
        {R"({"data":{"status":3,"nick_name":"\ud83c\udfb5\udc00"}})", 3, "\xF0\x9F\x8E\xB5\xEF\xBF\xBD", ""},
        {R"({"data":"x"})", 0, "", ""},
        {R"([1,2])", 0, "", ""},
        {"<html>", 0, "", ""},
        {"", 0, "", ""},
        {"{\"data\":{\"status\":4,\"nick_name\":\"A\xff\"}}", 4, "A\xef\xbf\xbd", ""},  // bad UTF-8
    };
    for (const auto& c : cases) {
        auto a = readCheckAnswer(c.body);
        EXPECT_EQ(a.Status, c.status) << c.body;
        EXPECT_EQ(a.NickName, c.nick) << c.body;
        EXPECT_EQ(a.Secret, c.secret) << c.body;
    }
}

}  // namespace
