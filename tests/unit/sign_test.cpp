#include <gtest/gtest.h>

#include "api/sign.h"
#include "api/url.h"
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

TEST(ProxyText, OnlyURIReferencesCount) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://user:p%40ss@proxy.local:3128", true},
        {"https://[::1]:8443/", true},
        {"socks5://proxy:1080", true},
        {"proxy.local", true},         // a relative path
        {"localhost:8080", true},      // scheme "localhost"
        {"127.0.0.1:8080", false},     // first segment holds a colon
        {":8080", false},              // empty scheme
        {"http://proxy:80a", false},   // port not digits
        {"http://pro xy:80", false},   // space
        {"http://proxy/%zz", false},   // broken escape
        {"http://[::1:80", false},     // unclosed literal
    };
    for (const auto& c : cases) EXPECT_EQ(api::isURIReference(c.text), c.ok) << c.text;
}

TEST(GatewayURL, MustBeAnHTTPOrigin) {
    for (const char* ok : {"https://gateway.velmo.example", "http://127.0.0.1:8080", "https://[::1]:9"}) {
        EXPECT_TRUE(api::isHTTPOrigin(ok)) << ok;
    }
    for (const char* bad : {"", "gateway.example", "ftp://x", "https://", "https://x/", "https://x/v1",
                            "https://x?a", "https://x#f", "https://x y", "HTTPS//x"}) {
        EXPECT_FALSE(api::isHTTPOrigin(bad)) << bad;
    }
}

}  // namespace
