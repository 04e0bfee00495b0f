// WinHTTP against the loopback server of http_server.py, whose port
// scripts/test-windows.sh passes in VELMO_TEST_HTTP_PORT.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http.h"
#include "http/resend_win.h"
#include "platform/env.h"

namespace {

std::string base() {
    std::string port = platform::envOrEmpty("VELMO_TEST_HTTP_PORT");
    return port.empty() ? "" : "http://127.0.0.1:" + port;
}

constexpr const char* kNoServer = "the test server tests/win/http_server.py is missing (VELMO_TEST_HTTP_PORT)";

// scripts/test-windows.sh always starts the server: under CI a run without
// it fails, elsewhere it skips.
#define NEED_SERVER()                                                                        \
    if (base().empty()) {                                                                    \
        if (!platform::envOrEmpty("CI").empty()) FAIL() << kNoServer;                        \
        GTEST_SKIP() << kNoServer;                                                           \
    }

http::Request post(const std::string& pathAndQuery, const std::string& body = "") {
    http::Request r;
    r.url = http::parseURL(base() + pathAndQuery).value();
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}, {"x-rpc-read-timeout", "60000ms"}};
    return r;
}

TEST(HttpWin, PostsBodyHeadersAndQuery) {
    NEED_SERVER();
    auto resp = http::post(post("/echo?songs=%5B11+22%5D&kw=a%26b", "{\"k\":\"\xc3\xa9\"}"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body,
              "{\"body\": \"{\\\"k\\\":\\\"\\u00e9\\\"}\", \"content_type\": [\"application/json\"], "
              "\"read_timeout\": [\"60000ms\"], \"requestline\": \"POST /echo?songs=%5B11+22%5D&kw=a%26b HTTP/1.1\"}");
    auto empty = http::post(post("/echo"));
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_NE(empty->body.find("\"body\": \"\""), std::string::npos) << empty->body;
    EXPECT_NE(empty->body.find("[\"application/json\"]"), std::string::npos) << empty->body;
}

TEST(HttpWin, StatusOtherThan200LeavesTheBodyUnread) {
    NEED_SERVER();
    auto resp = http::post(post("/status/500?secret=1"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 500);
    EXPECT_EQ(resp->body, "");
}

TEST(HttpWin, FailuresNameTheUrlWithoutItsQuery) {
    NEED_SERVER();
    auto slow = post("/slow?signature=abc");
    slow.timeoutSeconds = 1;
    auto started = std::chrono::steady_clock::now();
    auto r1 = http::post(slow);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the time limit ends the wait";
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().message(),
              "network error: Post \"" + base() + "/slow\": waiting for the answer: timed out after 1 s");

    // A read cut off by the time limit leaves WinHTTP's buffers to the
    // exchange that outlives the handle; whether WinHTTP writes into them
    // after the return is up to Windows, and wine does not show it.
    auto drip = post("/drip");
    drip.timeoutSeconds = 2;
    auto r2 = http::post(drip);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message(), "failed to read response: Post \"" + base() + "/drip\": timed out after 2 s");
}

TEST(HttpWin, NoAnswerInThePOSIXClientsWords) {
    NEED_SERVER();
    struct Case {
        const char* url;
        const char* proxy;
        const char* reason;
    };
    // WinHTTP reports a refused connection and an unreachable host alike, so
    // a refusal is "connect failed" here. With a proxy the first hop is the
    // proxy, named without its credentials.
    const Case cases[] = {
        {"http://127.0.0.1:1/v1/music/search?signature=abc", "", "connect to 127.0.0.1:1: connect failed"},
        {"https://nosuch.invalid/v1/music/search?signature=abc", "", "lookup nosuch.invalid: name not resolved"},
        {"https://gateway.example/v1/music/search?signature=abc", "http://u:pa55@127.0.0.1:1",
         "proxyconnect: connect to 127.0.0.1:1: connect failed"},
        {"https://gateway.example/v1/music/search?signature=abc", "http://u:pa55@nosuch.invalid:8080",
         "proxyconnect: lookup nosuch.invalid: name not resolved"},
    };
    for (const Case& c : cases) {
        http::Request r;
        r.url = http::parseURL(c.url).value();
        if (*c.proxy != '\0') r.proxy = http::readProxy(c.proxy).value();
        r.timeoutSeconds = 10;
        auto resp = http::post(r);
        ASSERT_FALSE(resp) << c.url;
        std::string shown = std::string(c.url).substr(0, std::string(c.url).find('?'));
        EXPECT_EQ(resp.error().message(), "network error: Post \"" + shown + "\": " + c.reason) << c.proxy;
    }
}

TEST(HttpWin, HeadersAreCheckedAsOnEveryPlatform) {
    http::Request split;
    split.url = http::parseURL("https://gateway.example/x").value();
    split.headers = {{"X-A", "1\r\nX-B: 2"}};
    auto resp = http::post(split);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              "failed to create request: Post \"https://gateway.example/x\": invalid header X-A");
}

TEST(HttpWin, ResendsOnlyWhereWinHTTPAsks) {
    // wine never asks for a client certificate nor for a resend, so the
    // decision is checked on its own.
    http::SendAttempts a;
    EXPECT_EQ(http::nextSend(ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, a), http::SendRetry::WithoutCertificate);
    EXPECT_EQ(http::nextSend(ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, a), http::SendRetry::No)
        << "a server that insists on a certificate gets the error";
    for (int i = 0; i < http::SendAttempts::kMaxResends; ++i) {
        EXPECT_EQ(http::nextSend(ERROR_WINHTTP_RESEND_REQUEST, a), http::SendRetry::Again);
    }
    EXPECT_EQ(http::nextSend(ERROR_WINHTTP_RESEND_REQUEST, a), http::SendRetry::No) << "no endless loop";
    http::SendAttempts fresh;
    for (DWORD e : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_WINHTTP_TIMEOUT}, DWORD{ERROR_WINHTTP_CANNOT_CONNECT},
                    DWORD{ERROR_WINHTTP_SECURE_FAILURE}}) {
        EXPECT_EQ(http::nextSend(e, fresh), http::SendRetry::No) << e;
    }
}

TEST(HttpWin, RedirectsAreAnswersNotFollowed) {
    NEED_SERVER();
    // A followed redirect would resend the signed body elsewhere and give
    // the 200 of /echo.
    for (int status : {301, 302, 303, 307, 308}) {
        auto resp = http::post(post("/redirect/" + std::to_string(status) + "?secret=s", "{}"));
        ASSERT_TRUE(resp) << status << ": " << resp.error().message();
        EXPECT_EQ(resp->status, status);
        EXPECT_EQ(resp->body, "");
    }
}

TEST(HttpWin, BodiesAreBoundedAndWhole) {
    NEED_SERVER();
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"/short", "the answer ended after 4 of 10 body bytes"},
        {"/huge", "the answer is too large: its body is longer than 16 MiB"},
        {"/endless", "the answer is too large: its body is longer than 16 MiB"},
    };
    // A chunked body cut short is not here: wine's WinHTTP ends it as if it
    // were whole. Where WinHTTP reports the cut as a connection error, the
    // client says "the answer ended before its last chunk".
    for (const Case& c : cases) {
        auto resp = http::post(post(std::string(c.path) + "?signature=abc"));
        ASSERT_FALSE(resp) << c.path << " accepted, " << resp->body.size() << " bytes";
        EXPECT_EQ(resp.error().message(),
                  "failed to read response: Post \"" + base() + c.path + "\": " + c.reason);
    }
}

TEST(HttpWin, DeadlineHoldsAgainstATricklingServer) {
    NEED_SERVER();
    // Every byte resets the per-step time-outs; only the total limit ends
    // this wait.
    auto trickle = post("/trickle?signature=abc");
    trickle.timeoutSeconds = 2;
    auto started = std::chrono::steady_clock::now();
    auto resp = http::post(trickle);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              "network error: Post \"" + base() + "/trickle\": waiting for the answer: timed out after 2 s");
}

TEST(HttpWin, GoesThroughTheGivenProxyOnly) {
    NEED_SERVER();
    // The server answers proxy requests itself, so the request line shows
    // whether the proxy was used.
    http::Request viaProxy = post("/echo");
    viaProxy.url = http::parseURL("http://gateway.velmo.invalid/echo?x=1").value();
    viaProxy.proxy = http::readProxy(base()).value();
    auto resp = http::post(viaProxy);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_NE(resp->body.find("\"requestline\": \"POST http://gateway.velmo.invalid"), std::string::npos) << resp->body;

    // The proxy URL's credentials, percent-decoded, answer the proxy's
    // challenge; without them the challenge is the proxy's refusal.
    http::Request withAuth = post("/proxy-auth");
    withAuth.url = http::parseURL("http://gateway.velmo.invalid/proxy-auth?x=1").value();
    withAuth.proxy = http::readProxy("http://u:pa55%3Aw0rd@" + base().substr(7)).value();
    auto r2 = http::post(withAuth);
    ASSERT_TRUE(r2) << r2.error().message();
    EXPECT_EQ(r2->status, 200);
    withAuth.proxy = http::readProxy(base()).value();
    auto r3 = http::post(withAuth);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().message(), "network error: Post \"http://gateway.velmo.invalid/proxy-auth\": proxyconnect: "
                                    "the proxy refused the tunnel with status 407");
}

}  // namespace
