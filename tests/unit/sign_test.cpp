// The request signature: parameters in byte order, the body, the salt.
#include <gtest/gtest.h>

#include "api/sign.h"
#include "platform/crypto.h"

namespace {

const std::string kSalt = "AbCdEfGhIjKlMnOpQrStUvWxYz";

TEST(Sign, SignsSaltPairsInByteOrderBodyAndSalt) {
    EXPECT_EQ(api::signWithSalt({}, "", kSalt).value(), platform::md5Hex(kSalt + kSalt).value());
    api::ParamMap a{{"songs", "[11 22 33]"}, {"song_name", "a b&c=d"}, {"date_type", "1"}, {"date", ""}};
    api::ParamMap b;
    b["date"] = "";
    b["song_name"] = "a b&c=d";
    b["date_type"] = "1";
    b["songs"] = "[11 22 33]";
    std::string want =
        platform::md5Hex(kSalt + "date=date_type=1song_name=a b&c=dsongs=[11 22 33]{}" + kSalt).value();
    EXPECT_EQ(api::signWithSalt(a, "{}", kSalt).value(), want);
    EXPECT_EQ(api::signWithSalt(b, "{}", kSalt).value(), want);
    // Non-ASCII enters raw, as UTF-8; byte order puts it after every ASCII key.
    api::ParamMap c{{"é", "周"}, {"z", "1"}};
    EXPECT_EQ(api::signWithSalt(c, "", kSalt).value(), platform::md5Hex(kSalt + "z=1é=周" + kSalt).value());
}

}  // namespace
