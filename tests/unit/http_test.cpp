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
        http::Request req;
        req.url = http::parseURL(gw.url() + signedTarget("/v1/auth/qrcode")).value();
        req.headers = {{"Content-Type", "application/json"}, {"X-Rpc-Read-Timeout", "60000ms"}};
        req.timeoutSeconds = 1;
        auto resp = http::post(req);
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

    http::Request req;
    req.url = http::parseURL(url + "/v1/auth/qrcode?secret=hidden").value();
    req.headers = {{"Content-Type", "application/json"}, {"X-Rpc-Read-Timeout", "60000ms"}};
    req.timeoutSeconds = 1;
    auto resp = http::post(req);
    ASSERT_FALSE(resp);
    const std::string& m = resp.error().message();
    EXPECT_EQ(m.rfind("network error: Post \"" + url + "/v1/auth/qrcode\": ", 0), 0u) << m;
    EXPECT_EQ(m.find("hidden"), std::string::npos) << m;
    ::close(fd);
}

// What both clients refuse before sending, with the words both use. The
// gateway client's own checks come first, so no command reaches the header
// check; a proxy URL is read by the gateway client with readProxy.
TEST(HttpCheck, RefusesHeadersThatWouldSplitTheRequest) {
    auto refusal = [](std::vector<std::pair<std::string, std::string>> headers) {
        http::Request req;
        req.url = http::parseURL("HTTP://127.0.0.1:9/v1?secret=s").value();
        req.headers = std::move(headers);
        auto resp = http::post(req);
        return resp ? std::string("sent") : resp.error().message();
    };
    // The URL is shown as written, without its query.
    const std::string create = "failed to create request: Post \"HTTP://127.0.0.1:9/v1\": ";
    EXPECT_EQ(refusal({{"X-Split", "a\nb"}}), create + "invalid header X-Split");
    EXPECT_EQ(refusal({{"X:Colon", "a"}}), create + "invalid header X:Colon");
    EXPECT_EQ(refusal({{"", "a"}}), create + "invalid header ");
    EXPECT_EQ(refusal({{"X-Nul", std::string("a\0b", 3)}}), create + "invalid header X-Nul");
    http::Request empty;
    empty.headers = {{"X-Empty", ""}};
    EXPECT_EQ(http::unsafeHeader(empty), std::nullopt);
}

TEST(HttpCheck, ReadsTheProxyURL) {
    auto refusal = [](const std::string& proxy) {
        auto read = http::readProxy(proxy);
        return read ? std::string("accepted") : read.error().message();
    };
    // The proxy URL is never shown, credentials least of all.
    EXPECT_EQ(refusal("http://u:secret@[::1"),
              "proxyconnect: invalid proxy URL: the URL's IPv6 address has no closing bracket");
    EXPECT_EQ(refusal("https://u:secret@127.0.0.1:3128"), "proxyconnect: unsupported proxy scheme \"https\"");
    EXPECT_EQ(refusal("http://u%zz:secret@127.0.0.1:3128"),
              "proxyconnect: invalid proxy URL: the URL's user-info part is malformed");

    auto proxy = http::readProxy("http://us%40er:pa55%3Aw0rd@proxy.example:3128");
    ASSERT_TRUE(proxy) << proxy.error().message();
    EXPECT_EQ(http::hostPort(proxy->url), "proxy.example:3128");
    EXPECT_EQ(proxy->user, "us@er");
    EXPECT_EQ(proxy->password, "pa55:w0rd");
}

TEST(HttpCheck, AnOriginTakesTheRequestsTarget) {
    auto url = http::withTarget(http::parseURL("http://Gateway.example:8080").value(), "/v1/x", "signature=abc");
    EXPECT_EQ(url.shown, "http://Gateway.example:8080/v1/x");
    EXPECT_EQ(url.host, "gateway.example");
    EXPECT_EQ(url.target, "/v1/x?signature=abc");
}

}  // namespace
