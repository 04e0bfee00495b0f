// The HTTP client's one deadline: it covers the whole exchange, from the
// connection to the last body byte, against a server that never answers or
// sends a byte at a time (waiting per byte would never end, the total limit
// does). The program always uses 60 s; the tests pass a shorter limit to the
// platform call. The checks made before anything is sent come last.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "api/sign.h"
#include "fake_gateway_process.h"
#include "http/http.h"

namespace {

// A request the fake gateway accepts: the common parameters, signed. Every
// value is plain letters and digits, so the query needs no escaping.
std::string signedTarget(const std::string& path) {
    std::string mid(32, 'a');
    api::ParamMap params{{"appid", "1005"},  {"clienttime", std::to_string(std::time(nullptr))},
                         {"clientver", "20000"}, {"skill_version", "0.1.2"},
                         {"mid", mid},       {"uuid", mid},
                         {"dfid", "-"}};
    params["signature"] = api::sign(params, "").value();
    std::string query;
    for (const auto& [k, v] : params) query += (query.empty() ? "" : "&") + k + "=" + v;
    return path + "?" + query;
}

TEST(HttpDeadline, BoundsATricklingAnswer) {
    FakeGatewayProcess gw;
    struct Case {
        bool trickleBodyOnly;
        const char* stage;
        const char* reason;
    } cases[] = {
        // The head itself never completes: no answer arrived.
        {false, "network error: ", "waiting for the answer: timed out after 1 s"},
        // The head came at once, the body does not finish.
        {true, "failed to read response: ", "timed out after 1 s"},
    };
    for (const auto& c : cases) {
        gw.scriptEntry("/v1/auth/qrcode", {{"body_size", 100}, {"trickle", 0.1}, {"trickle_body", c.trickleBodyOnly}});
        http::HttpRequest req;
        req.url = gw.url() + signedTarget("/v1/auth/qrcode");
        req.headers = {{"Content-Type", "application/json"}, {"X-Rpc-Read-Timeout", "60000ms"}};
        req.timeoutSeconds = 1;
        auto resp = http::httpPost(req);
        ASSERT_FALSE(resp);
        EXPECT_EQ(resp.error().message(), c.stage + ("Post \"" + gw.url() + "/v1/auth/qrcode\": ") + c.reason);
    }
    for (const auto& logged : gw.requests()) EXPECT_EQ(logged["problems"], nlohmann::json::array());
}

TEST(HttpPost, TimeOutCoversTheWholeExchange) {
    // A listener that never answers: the connection is made, the answer never comes.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    http::HttpRequest req;
    req.url = url + "/v1/auth/qrcode?secret=hidden";
    req.headers = {{"Content-Type", "application/json"}, {"X-Rpc-Read-Timeout", "60000ms"}};
    req.timeoutSeconds = 1;
    auto resp = http::httpPost(req);
    ASSERT_FALSE(resp);
    const std::string& m = resp.error().message();
    EXPECT_EQ(m.rfind("network error: Post \"" + url + "/v1/auth/qrcode\": ", 0), 0u) << m;
    EXPECT_EQ(m.find("hidden"), std::string::npos) << m;
    ::close(fd);
}

// What both clients refuse before sending, with the words both use. The
// gateway client's own checks come first, so no command reaches these.
TEST(HttpCheck, RefusesBeforeSending) {
    auto refusal = [](const std::string& url, const std::string& proxy,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        auto checked = http::checkRequest({.url = url, .body = "", .headers = std::move(headers), .proxy = proxy});
        return checked ? std::string("accepted") : checked.error().message();
    };
    const std::string create = "failed to create request: Post \"http://127.0.0.1:8080/v1\": ";
    const std::string network = "network error: Post \"http://127.0.0.1:8080/v1\": proxyconnect: ";
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1?secret=s&x=%zz", ""),
              "failed to create request: parse \"http://127.0.0.1:8080/v1\": the URL's path or query holds a "
              "character that must be escaped");
    EXPECT_EQ(refusal("HTTP://127.0.0.1:8080/v1", ""), "accepted");
    EXPECT_EQ(refusal("file://127.0.0.1:8080/v1?secret=s", ""),
              "failed to create request: Post \"file://127.0.0.1:8080/v1\": unsupported protocol scheme \"file\"");
    EXPECT_EQ(refusal("http://u:secret@127.0.0.1:8080/v1?secret=s", ""),
              create + "a user-info part in the URL is not sent");
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "", {{"X-Split", "a\nb"}}), create + "invalid header X-Split");
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "", {{"X:Colon", "a"}}), create + "invalid header X:Colon");
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "", {{"", "a"}}), create + "invalid header ");
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "", {{"X-Nul", std::string("a\0b", 3)}}),
              create + "invalid header X-Nul");
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "", {{"X-Empty", ""}}), "accepted");
    // The proxy URL is never shown, credentials least of all.
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "http://u:secret@[::1"),
              network + "invalid proxy URL: the URL's IPv6 address has no closing bracket");
    EXPECT_EQ(refusal("http://127.0.0.1:8080/v1", "https://u:secret@127.0.0.1:3128"),
              network + "unsupported proxy scheme \"https\"");
}

TEST(HttpCheck, DecodesTheProxyCredentials) {
    auto checked = http::checkRequest({.url = "http://gateway.example:8080/v1/x?signature=abc",
                                           .body = "",
                                           .headers = {{"Content-Type", "application/json"}},
                                           .proxy = "http://us%40er:pa55%3Aw0rd@proxy.example:3128"});
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_EQ(checked->prefix, "Post \"http://gateway.example:8080/v1/x\": ");
    EXPECT_EQ(checked->url.target, "/v1/x?signature=abc");
    ASSERT_TRUE(checked->proxy);
    EXPECT_EQ(http::hostPort(*checked->proxy), "proxy.example:3128");
    EXPECT_EQ(checked->proxyUser, "us@er");
    EXPECT_EQ(checked->proxyPassword, "pa55:w0rd");
}

}  // namespace
