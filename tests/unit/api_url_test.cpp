// The checks on the proxy and gateway URLs the client is given.
#include <gtest/gtest.h>

#include "api/url.h"

namespace {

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

// The gateway URL check agrees with what the HTTP client can send to: an
// origin alone, with nothing the client's URL reader refuses.
TEST(GatewayURL, MustBeAnHTTPOriginTheClientAccepts) {
    for (const char* ok : {"https://gateway.velmo.example", "http://127.0.0.1:8080", "https://[::1]:9", "HTTPS://x"}) {
        EXPECT_TRUE(api::readHTTPOrigin(ok)) << ok;
    }
    for (const char* bad : {"", "gateway.example", "ftp://x", "https://", "https://x/", "https://x/v1", "https://x?a",
                            "https://h?", "https://x#f", "https://x y", "HTTPS//x", "https://a;b", "https://h:99999",
                            "https://u:p@h", "https://[::1]/", "https://256.0.0.1"}) {
        EXPECT_FALSE(api::readHTTPOrigin(bad)) << bad;
    }
}

}  // namespace
