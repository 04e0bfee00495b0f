// WinHTTP against the loopback server of http_server.py, whose port
// scripts/test-windows.sh passes in VELMO_TEST_HTTP_PORT.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/env.h"
#include "platform/http.h"

namespace {

std::string base() {
    std::string port = platform::envOrEmpty("VELMO_TEST_HTTP_PORT");
    return port.empty() ? "" : "http://127.0.0.1:" + port;
}

#define NEED_SERVER()                                                      \
    if (base().empty()) GTEST_SKIP() << "VELMO_TEST_HTTP_PORT is not set"

platform::HttpRequest post(const std::string& pathAndQuery, const std::string& body = "") {
    platform::HttpRequest r;
    r.url = base() + pathAndQuery;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}, {"x-rpc-read-timeout", "60000ms"}};
    return r;
}

TEST(HttpWin, PostsBodyHeadersAndQuery) {
    NEED_SERVER();
    auto resp = platform::httpPost(post("/echo?songs=%5B11+22%5D&kw=a%26b", "{\"k\":\"\xc3\xa9\"}"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body,
              "{\"body\": \"{\\\"k\\\":\\\"\\u00e9\\\"}\", \"content_type\": [\"application/json\"], "
              "\"read_timeout\": [\"60000ms\"], \"requestline\": \"POST /echo?songs=%5B11+22%5D&kw=a%26b HTTP/1.1\"}");
    auto empty = platform::httpPost(post("/echo"));
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_NE(empty->body.find("\"body\": \"\""), std::string::npos) << empty->body;
    EXPECT_NE(empty->body.find("[\"application/json\"]"), std::string::npos) << empty->body;
}

TEST(HttpWin, StatusOtherThan200LeavesTheBodyUnread) {
    NEED_SERVER();
    auto resp = platform::httpPost(post("/status/500?secret=1"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 500);
    EXPECT_EQ(resp->body, "");
}

TEST(HttpWin, FailuresNameTheUrlWithoutItsQuery) {
    NEED_SERVER();
    auto slow = post("/slow?signature=abc");
    slow.timeoutSeconds = 1;
    auto started = std::chrono::steady_clock::now();
    auto r1 = platform::httpPost(slow);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the time limit ends the wait";
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().message(), "network error: Post \"" + base() +
                                        "/slow\": context deadline exceeded "
                                        "(Client.Timeout exceeded while awaiting headers)");

    auto drip = post("/drip");
    drip.timeoutSeconds = 2;
    auto r2 = platform::httpPost(drip);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message().rfind("failed to read response: ", 0), 0u) << r2.error().message();

    platform::HttpRequest closed;
    closed.url = "http://127.0.0.1:1/v1/music/search?signature=abc";
    auto r3 = platform::httpPost(closed);
    ASSERT_FALSE(r3);
    const std::string& m3 = r3.error().message();
    EXPECT_EQ(m3.rfind("network error: Post \"http://127.0.0.1:1/v1/music/search\": ", 0), 0u) << m3;
    EXPECT_EQ(m3.find("signature"), std::string::npos);
}

TEST(HttpWin, RedirectsAreAnswersNotFollowed) {
    NEED_SERVER();
    // A followed redirect would resend the signed body elsewhere and give
    // the 200 of /echo.
    for (int status : {301, 302, 303, 307, 308}) {
        auto resp = platform::httpPost(post("/redirect/" + std::to_string(status) + "?secret=s", "{}"));
        ASSERT_TRUE(resp) << status << ": " << resp.error().message();
        EXPECT_EQ(resp->status, status);
        EXPECT_EQ(resp->body, "");
    }
}

TEST(HttpWin, AnswerShorterThanItsLengthIsAReadFailure) {
    NEED_SERVER();
    auto resp = platform::httpPost(post("/short?signature=abc"));
    ASSERT_FALSE(resp) << "accepted a cut-off body: " << resp->body;
    EXPECT_EQ(resp.error().message(), "failed to read response: unexpected EOF");
}

TEST(HttpWin, DeadlineHoldsAgainstATricklingServer) {
    NEED_SERVER();
    // Every byte resets the per-step time-outs; only the total limit ends
    // this wait.
    auto trickle = post("/trickle?signature=abc");
    trickle.timeoutSeconds = 2;
    auto started = std::chrono::steady_clock::now();
    auto resp = platform::httpPost(trickle);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "network error: Post \"" + base() +
                                          "/trickle\": context deadline exceeded "
                                          "(Client.Timeout exceeded while awaiting headers)");
}

TEST(HttpWin, GoesThroughTheGivenProxyOnly) {
    NEED_SERVER();
    // The server answers proxy requests itself, so the request line shows
    // whether the proxy was used.
    platform::HttpRequest viaProxy = post("/echo");
    viaProxy.url = "http://gateway.velmo.invalid/echo?x=1";
    viaProxy.proxy = base();
    auto resp = platform::httpPost(viaProxy);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_NE(resp->body.find("\"requestline\": \"POST http://gateway.velmo.invalid"), std::string::npos) << resp->body;

    platform::HttpRequest socks = post("/echo");
    socks.proxy = "socks5://127.0.0.1:1";
    auto r2 = platform::httpPost(socks);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message().rfind("network error: ", 0), 0u) << r2.error().message();

    // A bad escape in the credentials is refused, and never repeated.
    platform::HttpRequest badEscape = post("/echo");
    badEscape.proxy = "http://us%zzer:pa55@127.0.0.1:1";
    auto r3 = platform::httpPost(badEscape);
    ASSERT_FALSE(r3);
    EXPECT_NE(r3.error().message().find("the proxy URL's user-info part is malformed"), std::string::npos)
        << r3.error().message();
    EXPECT_EQ(r3.error().message().find("pa55"), std::string::npos) << r3.error().message();
}

}  // namespace
