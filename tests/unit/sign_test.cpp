// The request signature: parameters in byte order, the body, the salt.
#include <gtest/gtest.h>

#include "api/sign.h"
#include "platform/crypto.h"

namespace {

const std::string kSalt = "AbCdEfGhIjKlMnOpQrStUvWxYz";

TEST(Sign, SignsSaltPairsInByteOrderBodyAndSalt) {
    EXPECT_EQ(api::signWithSalt({}, "", kSalt), platform::md5Hex(kSalt + kSalt));
    api::ParamMap a{{"songs", "[11 22 33]"}, {"song_name", "a b&c=d"}, {"date_type", "1"}, {"date", ""}};
    api::ParamMap b;
    b["date"] = "";
    b["song_name"] = "a b&c=d";
    b["date_type"] = "1";
    b["songs"] = "[11 22 33]";
    std::string want = platform::md5Hex(kSalt + "date=date_type=1song_name=a b&c=dsongs=[11 22 33]{}" + kSalt);
    EXPECT_EQ(api::signWithSalt(a, "{}", kSalt), want);
    EXPECT_EQ(api::signWithSalt(b, "{}", kSalt), want);
    // Non-ASCII enters raw, as UTF-8; byte order puts it after every ASCII key.
    api::ParamMap c{{"é", "周"}, {"z", "1"}};
    EXPECT_EQ(api::signWithSalt(c, "", kSalt), platform::md5Hex(kSalt + "z=1é=周" + kSalt));
}

}  // namespace
