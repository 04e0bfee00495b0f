// The one URL reader: the parts it takes apart, what it refuses and why,
// and URLs as they may be shown.
#include "http/url.h"

#include <gtest/gtest.h>

namespace {

TEST(URL, ReadsTheParts) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
        const char* target;
        bool ip;
    } cases[] = {
        {"https://Gateway.Example", "https", "gateway.example", 443, "/", false},
        {"HTTP://h:8080/v1/x?a=1&b=%20", "http", "h", 8080, "/v1/x?a=1&b=%20", false},
        {"http://h?q", "http", "h", 80, "/?q", false},
        {"https://127.0.0.1:1", "https", "127.0.0.1", 1, "/", true},
        {"https://[::1]:65535/p", "https", "::1", 65535, "/p", true},
        {"http://[2001:db8::192.0.2.1]", "http", "2001:db8::192.0.2.1", 80, "/", true},
        {"http://u:p%40ss@proxy_1.local:3128", "http", "proxy_1.local", 3128, "/", false},
    };
    for (const auto& c : cases) {
        auto u = http::parseURL(c.text);
        ASSERT_TRUE(u) << c.text << ": " << u.error().message();
        EXPECT_EQ(u->scheme, c.scheme) << c.text;
        EXPECT_EQ(u->host, c.host) << c.text;
        EXPECT_EQ(u->port, c.port) << c.text;
        EXPECT_EQ(u->target, c.target) << c.text;
        EXPECT_EQ(u->hostIsIP, c.ip) << c.text;
    }
    EXPECT_EQ(http::hostPort(*http::parseURL("https://[::1]")), "[::1]:443");
}

TEST(URL, RefusesWhatTheClientCannotSendTo) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"https://a;b", "the URL's host is not a valid host name"},
        {"https://a%62c", "the URL's host is not a valid host name"},
        {"https://a..b", "the URL's host is not a valid host name"},
        {"https://h:99999", "the URL's port is out of range"},
        {"https://h:0", "the URL's port is out of range"},
        {"https://h:", "the URL's port is empty"},
        {"https://h:8o", "the URL's port is not a number"},
        {"https://256.1.1.1", "the URL's host is not a valid IPv4 address"},
        {"https://1.2.3", "the URL's host is not a valid IPv4 address"},
        {"https://[::1", "the URL's IPv6 address has no closing bracket"},
        {"https://[1:2:3:4:5:6:7:8:9]", "the URL's host is not a valid IPv6 address"},
        {"https://[::1::2]", "the URL's host is not a valid IPv6 address"},
        {"https://[fe80::1%25eth0]", "the URL's host is not a valid IPv6 address"},
        {"https://[::1]x", "the URL has text after its IPv6 address"},
        {"https://", "the URL has no host"},
        {"https:h", "the URL has no host"},
        {"127.0.0.1:8080", "the URL has no scheme"},
        {"https://h/a b", "the URL holds white space or a control character"},
        {"https://h/\x01", "the URL holds white space or a control character"},
        {"https://h/%zz", "the URL's path or query holds a character that must be escaped"},
        {"https://h/<x>", "the URL's path or query holds a character that must be escaped"},
        {"https://h#f", "the URL has a fragment"},
        {"http://us er@h", "the URL holds white space or a control character"},
        {"http://u%4@h", "the URL's user-info part is malformed"},
    };
    for (const auto& c : cases) {
        auto u = http::parseURL(c.text);
        ASSERT_FALSE(u) << c.text;
        EXPECT_EQ(u.error().message(), c.reason) << c.text;
    }
}

TEST(URL, RedactedShowsNeitherQueryNorCredentials) {
    EXPECT_EQ(http::redacted("https://h:1/v1/x?secret=s#f"), "https://h:1/v1/x");
    EXPECT_EQ(http::redacted("ftp://u:pa55w0rd@127.0.0.1:9/p"), "ftp://127.0.0.1:9/p");
    EXPECT_EQ(http::redacted("http://a@b@h/c@d"), "http://h/c@d");
}

TEST(URL, UserinfoCredentialsAreDecodedAtTheFirstColon) {
    struct Case {
        const char* userinfo;
        bool ok;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"u:pa55%3aw0rd%40", true, "u", "pa55:w0rd@"},
        {"u%3a1", true, "u:1", ""},
        {":p:q", true, "", "p:q"},
        {"u:p%4", false, "", ""},
        {"u%zz:p", false, "", ""},
    };
    for (const Case& c : cases) {
        http::URL url;
        url.userinfo = c.userinfo;
        std::string user = "stale", password = "stale";
        ASSERT_EQ(http::userinfoCredentials(url, user, password), c.ok) << c.userinfo;
        if (!c.ok) continue;
        EXPECT_EQ(user, c.user) << c.userinfo;
        EXPECT_EQ(password, c.password) << c.userinfo;
    }
}

}  // namespace
