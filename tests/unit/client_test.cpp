// The gateway client against the fake gateway: what goes over the wire, and
// every way a request can fail. The client is given all its settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "api/client.h"
#include "api/sign.h"
#include "build_config.h"
#include "fake_gateway_process.h"
#include "platform/crypto.h"
#include "test_home.h"

namespace {

using nlohmann::json;

// Sent as both mid and uuid, and hashed into the signature. Being fixed, it lets a test rebuild
// the signed text exactly.
const std::string kMid = "0123456789abcdef0123456789abcdef";

// The suite shares one gateway process, while each test gets its own home folder. A test scripts
// an answer if it needs a particular one, calls through client(), then reads back what arrived
// with onlyRequest().
class ClientTest : public ::testing::Test {
protected:
    // The constructor blocks until the child has printed its URL and port, so url() can be used as
    // soon as this returns. Starting it once per suite spares each test a new Python process.
    static void SetUpTestSuite() { gateway_ = std::make_unique<FakeGatewayProcess>(); }
    static void TearDownTestSuite() { gateway_.reset(); }

    void SetUp() override {
        // Removes the script and the request log but leaves the process and its port alone.
        // Without it, requests() would also count those of earlier tests.
        gateway_->reset();
        home_ = std::make_unique<TestHome>();
    }
    void TearDown() override { home_.reset(); }

    // A client of the fake gateway with a fixed device and the given secret.
    static api::Client client(const std::string& secret = "s") {
        return api::NewClient({.BaseURL = gateway_->url(), .ProxyURL = "", .Mid = kMid, .Secret = secret});
    }

    // The one request the gateway saw, which must have passed its checks.
    json onlyRequest() {
        auto reqs = gateway_->requests();
        // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that
        // returns a value. The test therefore runs on after a failure, and the check for an empty
        // list keeps reqs[0] from reading past the end.
        EXPECT_EQ(reqs.size(), 1u);
        if (reqs.empty()) return json::object();
        EXPECT_EQ(reqs[0]["problems"], json::array()) << reqs[0].dump();
        return reqs[0];
    }

    // Static because SetUpTestSuite runs before any fixture object exists, and because client() is
    // static too.
    static std::unique_ptr<FakeGatewayProcess> gateway_;
    std::unique_ptr<TestHome> home_;
};
std::unique_ptr<FakeGatewayProcess> ClientTest::gateway_;

TEST_F(ClientTest, SongsListTravelsInItsThreeForms) {
    gateway_->script("/v1/music/create_playlist", 200, R"({"errcode":0,"data":{"id":7}})");
    auto r = client("sec ret").CreatePlaylist("Mix <1>", {11, 22, 33});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, R"({"errcode":0,"data":{"id":7}})");

    json req = onlyRequest();
    EXPECT_EQ(req["body"], R"({"name":"Mix \u003c1\u003e","secret":"sec ret","songs":[11,22,33]})");
    std::string q = req["raw_query"];
    // In the query the list is the single text [11 22 33], with brackets escaped and spaces turned
    // into plus signs. The ampersands on both sides make sure the whole value is matched, not just
    // part of a longer one.
    EXPECT_NE(q.find("&songs=%5B11+22+33%5D&"), std::string::npos) << q;
    EXPECT_NE(q.find("&secret=sec+ret&"), std::string::npos) << q;

    // The signed text, rebuilt independently from what was received.
    std::string signedText = std::string(build_config::kSigningSalt) + "appid=1005clienttime=" +
                             std::string(req["query"]["clienttime"]) + "clientver=20000dfid=-mid=" + kMid +
                             "name=Mix <1>secret=sec retskill_version=" + build_config::kVersion +
                             "songs=[11 22 33]uuid=" + kMid +
                             std::string(req["body"]) + build_config::kSigningSalt;
    EXPECT_EQ(req["query"]["signature"], platform::md5Hex(signedText).value());
    EXPECT_EQ(req["headers"]["content-type"], json::array({"application/json"}));
    EXPECT_EQ(req["headers"]["x-rpc-read-timeout"], json::array({"60000ms"}));
}

TEST_F(ClientTest, KeywordsAreRawInBodyAndPercentEncodedInQuery) {
    struct Case {
        std::string keyword, inQuery, inBody;
    } cases[] = {
        {"a b&c", "keyword=a+b%26c", R"("keyword":"a b\u0026c")"},
        {"周杰伦", "keyword=%E5%91%A8%E6%9D%B0%E4%BC%A6", "\"keyword\":\"周杰伦\""},
        {"x=y~z.-_", "keyword=x%3Dy~z.-_", R"("keyword":"x=y~z.-_")"},
    };
    for (const auto& c : cases) {
        // onlyRequest() insists on exactly one request, so the log has to be emptied before each
        // case.
        gateway_->reset();
        ASSERT_TRUE(client().Search(c.keyword, 0, 0)) << c.keyword;
        json req = onlyRequest();
        std::string q = req["raw_query"], body = req["body"];
        EXPECT_NE(q.find(c.inQuery), std::string::npos) << q;
        // A page of zero is still sent, unlike the zero date type that Stats leaves out.
        EXPECT_NE(q.find("&page=0&"), std::string::npos) << q;
        EXPECT_NE(body.find(c.inBody), std::string::npos) << body;
        // Decoding the query must give back the keyword that was passed in, whatever the escaping
        // looked like.
        EXPECT_EQ(req["query"]["keyword"], c.keyword);
    }
}

TEST_F(ClientTest, QRCodeRequestHasNoBodyButBothHeaders) {
    ASSERT_TRUE(client("").GetQRCode());
    json req = onlyRequest();
    EXPECT_EQ(req["body"], "");
    EXPECT_EQ(req["headers"]["content-type"], json::array({"application/json"}));
    std::vector<std::string> keys;
    for (auto& [k, v] : req["query"].items()) keys.push_back(k);
    // JSON objects iterate in key order, so the expected names are listed alphabetically. The
    // comparison is of the full list, which also shows that no secret entry is sent here.
    EXPECT_EQ(keys, (std::vector<std::string>{"appid", "clienttime", "clientver", "dfid", "mid", "signature",
                                              "skill_version", "uuid"}));
    EXPECT_EQ(req["query"]["mid"], kMid);
    EXPECT_EQ(req["query"]["uuid"], kMid);
    EXPECT_TRUE(std::filesystem::is_empty(home_->config())) << "the client writes no state";
}

TEST_F(ClientTest, OperationsSendTheirConditionalEntries) {
    // The expected bodies show which entries depend on their value. Recommend drops an empty
    // song_name or text but keeps an empty type, and sends num even when it is -1. Stats sends
    // date_type for 2 but not for 0 or -2, and drops an empty date. An empty song list leaves out
    // songs, and CheckQRCode sends no secret although the client has one.
    struct Case {
        std::function<velmo::Result<std::string>(api::Client&)> call;
        std::string path, body;
    } cases[] = {
        {[](api::Client& c) { return c.CheckQRCode("code1"); }, "/v1/auth/check", R"({"qrcode":"code1"})"},
        {[](api::Client& c) { return c.Recommend("", "", "", 5); }, "/v1/music/recommend",
         R"({"num":5,"secret":"s","type":""})"},
        {[](api::Client& c) { return c.Recommend("song", "Yesterday", "calm", -1); }, "/v1/music/recommend",
         R"({"num":-1,"secret":"s","song_name":"Yesterday","text":"calm","type":"song"})"},
        {[](api::Client& c) { return c.Stats(0, ""); }, "/v1/music/stats", R"({"secret":"s"})"},
        {[](api::Client& c) { return c.Stats(-2, "2024"); }, "/v1/music/stats", R"({"date":"2024","secret":"s"})"},
        {[](api::Client& c) { return c.Stats(2, "2024-05"); }, "/v1/music/stats",
         R"({"date":"2024-05","date_type":2,"secret":"s"})"},
        {[](api::Client& c) { return c.CreatePlaylist("n", {}); }, "/v1/music/create_playlist",
         R"({"name":"n","secret":"s"})"},
        {[](api::Client& c) { return c.Charts("top", 2, 30); }, "/v1/music/charts",
         R"({"page":2,"rank_id":"top","secret":"s","size":30})"},
        {[](api::Client& c) { return c.Favorites(); }, "/v1/music/favorites", R"({"secret":"s"})"},
        {[](api::Client& c) { return c.Recent(); }, "/v1/music/recent", R"({"secret":"s"})"},
    };
    for (const auto& c : cases) {
        gateway_->reset();
        // A named client, because the calls take it by non-const reference and a temporary would
        // not bind.
        api::Client music = client();
        auto r = c.call(music);
        ASSERT_TRUE(r) << c.path << ": " << r.error().message();
        json req = onlyRequest();
        EXPECT_EQ(req["path"], c.path);
        EXPECT_EQ(req["body"], c.body) << c.path;
    }
}

TEST_F(ClientTest, AnswersAndTheirVerdicts) {
    // Anything but a JSON object fails, told by its shape and never its text.
    auto notJSON = [](const std::string& what) {
        return "failed to read response: Post \"" + gateway_->url() + "/v1/auth/qrcode\": the answer is not the "
               "gateway's JSON: " + what;
    };
    // A numeric errcode other than zero is an error; a missing, null, text or fractional one is
    // not. A member of the wrong type turns the verdict into success, even beside a valid code:
    // errcode 3 with errmsg 5 passes, and so does errcode "x" followed by 5. Member names match in
    // any letter case, a later errmsg replaces an earlier one, and a later null leaves the earlier
    // code standing.
    struct Case {
        // The status is judged before the body: a 500 with errcode 0 is still an HTTP error, and a
        // 404 with no body is not reported as an empty answer.
        int status;
        std::string body;
        std::string error;  // empty: success with the body unchanged
    } cases[] = {
        {200, R"({"errcode":0,"data":{"a":[1,2]}})", ""},
        {200, R"({"data":1})", ""},
        {200, R"({"errcode":null,"errmsg":"x"})", ""},
        {200, "<html>oops</html>", notJSON("17 bytes that do not read as JSON")},
        {200, "", notJSON("an empty body")},
        {200, " \r\n", notJSON("3 bytes that do not read as JSON")},
        {200, "null", notJSON("a JSON null, not an object")},
        {200, "[1,2]", notJSON("a JSON array, not an object")},
        {200, R"("errcode")", notJSON("a JSON string, not an object")},
        {200, "0", notJSON("a JSON number, not an object")},
        {200, R"({"errcode":"7","errmsg":"text code"})", ""},
        {200, R"({"errcode":1.5})", ""},
        {200, R"({"errcode":3,"errmsg":5})", ""},
        {200, R"({"errcode":7})", "API error:  (code=7)"},
        {200, R"({"errcode":-2,"errmsg":"bad secret"})", "API error: bad secret (code=-2)"},
        {200, R"({"ErrCode":40001,"ERRMSG":"expired","errmsg":"later wins"})", "API error: later wins (code=40001)"},
        {200, "{\"errcode\":9,\"errmsg\":\"caf\xE9\"}", "API error: caf\xEF\xBF\xBD (code=9)"},
        {200, R"({"errcode":"x","errcode":5})", ""},                  // an earlier member of the wrong type
        {200, R"({"errcode":5,"errcode":null,"errmsg":"m"})", "API error: m (code=5)"},  // a later null
        {200, R"({"errcode":5,"errmsg":"a\ud800b"})", "API error: a\xEF\xBF\xBD" "b (code=5)"},  // lone surrogate
        {200, "\xEF\xBB\xBF{\"errcode\":5}", notJSON("16 bytes that do not read as JSON")},  // a byte order mark
        {200, std::string(200000, '[') + std::string(200000, ']'), notJSON("400000 bytes that do not read as JSON")},
        {500, R"({"errcode":0})", "HTTP error: 500"},
        {404, "", "HTTP error: 404"},
    };
    for (const auto& c : cases) {
        gateway_->reset();
        // script() stores the body as hex, so bytes that are not valid UTF-8, such as the lone E9,
        // reach the client unchanged.
        gateway_->script("/v1/auth/qrcode", c.status, c.body);
        auto r = client().GetQRCode();
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.body.substr(0, 80) << ": " << r.error().message();
            // Compared inside EXPECT_TRUE so that a failure prints at most 80 bytes of the body
            // instead of both texts in full.
            EXPECT_TRUE(*r == c.body) << c.body.substr(0, 80);
        } else {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

TEST_F(ClientTest, TruncatedAnswerIsAReadFailure) {
    // The last argument cuts the body short. The status line still says 200, so the failure has to
    // come from reading the body.
    gateway_->script("/v1/auth/qrcode", 200, R"({"errcode":0})", 0, true);
    auto r = client().GetQRCode();
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix. The reason after the URL is left open.
    EXPECT_EQ(r.error().message().rfind("failed to read response: Post \"" + gateway_->url() + "/v1/auth/qrcode\": ", 0),
              0u)
        << r.error().message();
}

TEST_F(ClientTest, NetworkErrorNamesTheURLWithoutItsQuery) {
    // The discard port, on which nothing listens here.
    auto r = api::NewClient({.BaseURL = "http://127.0.0.1:9", .ProxyURL = "", .Mid = kMid, .Secret = "topsecret"})
                 .Search("k", 1, 1);
    ASSERT_FALSE(r);
    const std::string& m = r.error().message();
    EXPECT_EQ(m.rfind("network error: Post \"http://127.0.0.1:9/v1/music/search\": ", 0), 0u) << m;
    // The secret travels in the query as well as in the body, so quoting the full URL in the
    // message would print it.
    EXPECT_EQ(m.find("topsecret"), std::string::npos) << m;
    EXPECT_EQ(m.find('?'), std::string::npos) << m;
}

TEST_F(ClientTest, InvalidGatewayURLIsReported) {
    // In turn: a wrong scheme, a trailing slash, a path, no scheme, and no host.
    for (const char* bad : {"ftp://host", "http://host/", "https://host/api", "host:8080", "http://"}) {
        // NewClient itself reports nothing; a bad URL shows up as the error of the first call.
        auto r = api::NewClient({.BaseURL = bad, .ProxyURL = "", .Mid = kMid, .Secret = ""}).GetQRCode();
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), std::string("failed to create request: gateway URL \"") + bad +
                                           "\" is not an http:// or https:// origin without a trailing slash");
    }
}

TEST_F(ClientTest, EnvironmentProxiesHaveNoEffect) {
    // Dead proxies everywhere: if any were used the request would fail.
    EnvGuard env;
    // Both spellings are set, since programs differ in whether they read the upper-case or
    // lower-case names.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        env.set(v, "http://127.0.0.1:9");
    }
    auto r = client().GetQRCode();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(gateway_->requests().size(), 1u);
}

// "host:port" names an HTTP proxy: the request goes there, never directly.
TEST_F(ClientTest, ProxyTextWithoutSchemeIsAnHTTPProxy) {
    auto r = api::NewClient({.BaseURL = gateway_->url(), .ProxyURL = "127.0.0.1:9", .Mid = kMid, .Secret = ""})
                 .GetQRCode();
    ASSERT_FALSE(r);
    const std::string expected = "network error: Post \"" + gateway_->url() + "/v1/auth/qrcode\": proxyconnect: connect to 127.0.0.1:9: ";
    EXPECT_EQ(r.error().message().rfind(expected, 0), 0u) << r.error().message();
    // The message alone would not rule out a direct attempt as well; the empty log does.
    EXPECT_TRUE(gateway_->requests().empty());
}

// Runs outside the fixture because it needs a gateway of its own, with TLS and a proxy.
TEST(ClientTLS, HTTPSThroughTheProxyTunnelAndCertificateChecks) {
    FakeGatewayProcess gw(/*tls=*/true, /*proxy=*/true);
    api::Settings settings{.BaseURL = gw.url(), .ProxyURL = "", .Mid = kMid, .Secret = ""};

    // Without the test CA the certificate is refused.
    EnvGuard env;
    env.set("SSL_CERT_FILE", std::nullopt);
    auto r = api::NewClient(settings).GetQRCode();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("network error: Post \"" + gw.url() + "/v1/auth/qrcode\": ", 0), 0u)
        << r.error().message();

    // With it, through the proxy, which NO_PROXY does not get around.
    env.set("SSL_CERT_FILE", gw.caFile());
    env.set("NO_PROXY", "localhost,127.0.0.1");
    settings.ProxyURL = gw.proxyURL();
    // A new client is made after the environment and the settings have changed, so nothing carries
    // over from the refused attempt.
    r = api::NewClient(settings).GetQRCode();
    ASSERT_TRUE(r) << r.error().message();
    auto tunnels = gw.tunnels();
    // The refused attempt was made without a proxy, so the one tunnel belongs to the second call.
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels[0]["method"], "CONNECT");
    EXPECT_EQ(tunnels[0]["target"], "localhost:" + std::to_string(gw.port()));
    auto reqs = gw.requests();
    // The log has not been reset since the start, so a count of one also proves that the refused
    // attempt never delivered its request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["problems"], json::array());
}

}  // namespace
