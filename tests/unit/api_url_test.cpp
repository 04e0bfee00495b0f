// The check on the gateway URL the client is given.
#include <gtest/gtest.h>

#include "api/url.h"

namespace {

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
