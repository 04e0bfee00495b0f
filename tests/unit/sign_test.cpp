// The request signature: parameters in byte order, the body, the salt. Each
// expected value is the MD5 of the signed text shown beside it, worked out
// once outside this program.
#include <gtest/gtest.h>

#include <string>

#include "api/sign.h"

namespace {

const std::string kSalt = "AbCdEfGhIjKlMnOpQrStUvWxYz";

struct SignCase {
    const char* name;
    api::ParamMap params;
    const char* body;
    const char* signature;
};

TEST(Sign, SignsSaltPairsInByteOrderBodyAndSalt) {
    const SignCase cases[] = {
        // salt salt
        {"nothing", {}, "", "6c6da06f154007ee76eca265aa1d3f56"},
        // salt {} salt: a body without members is still a body
        {"empty object", {}, "{}", "8bcf01c98b0a59a1c5d182ba362a86ab"},
        // salt date=date_type=1song_name=a b&c=dsongs=[11 22 33]{} salt: a
        // key before its longer form, '_' before letters, values raw
        {"byte order, raw values",
         {{"songs", "[11 22 33]"}, {"song_name", "a b&c=d"}, {"date_type", "1"}, {"date", ""}},
         "{}",
         "94adf86e5ec37eaa4110830aba1c4a0a"},
        // salt z=1é=周 salt: UTF-8 as it stands, after every ASCII key
        {"non-ASCII", {{"é", "周"}, {"z", "1"}}, "", "5cc7d012091e17fa6ff555c6ce4bbd91"},
        // salt appid=1005keyword=周 杰page=1{"a":1} salt
        {"body after the last pair",
         {{"keyword", "周 杰"}, {"page", "1"}, {"appid", "1005"}},
         R"({"a":1})",
         "b70936971412c75fdf881ef495eb18c7"},
    };
    for (const SignCase& c : cases) {
        auto signature = api::signWithSalt(c.params, c.body, kSalt);
        ASSERT_TRUE(signature) << c.name << ": " << signature.error().message();
        EXPECT_EQ(*signature, c.signature) << c.name;
    }
}

TEST(Sign, IgnoresTheOrderTheMapWasFilledIn) {
    api::ParamMap filled;
    filled.emplace("date", "");
    filled.emplace("song_name", "a b&c=d");
    filled.emplace("date_type", "1");
    filled.emplace("songs", "[11 22 33]");
    EXPECT_EQ(api::signWithSalt(filled, "{}", kSalt).value(), "94adf86e5ec37eaa4110830aba1c4a0a");
}

}  // namespace
