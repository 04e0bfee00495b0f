#include "api/client.h"

#include "api/sign.h"
#include "api/url.h"
#include "build_config.h"
#include "http/http.h"
#include "http/messages.h"
#include "platform/clock.h"
#include "util/ascii.h"
#include "util/hex.h"
#include "util/json_read.h"
#include "util/json_write.h"

namespace api {
namespace {

// A body value as it stands in the query and the signed text: 42, -7, [11 22 33].
std::string queryText(const BodyValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    const auto& list = std::get<std::vector<std::int64_t>>(v);
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ' ';
        out += std::to_string(list[i]);
    }
    out += ']';
    return out;
}

// The compact JSON body: members in byte order of their keys (the map's order).
std::string encodeBody(const BodyMap& body) {
    velmo::json::Members members;
    members.reserve(body.size());
    for (const auto& [key, value] : body) {
        members.emplace_back(key, std::visit([](const auto& v) -> velmo::json::Field { return v; }, value));
    }
    return velmo::json::lineObject(members, velmo::json::Spacing::Compact);
}

// Form-style encoding: letters, digits and -_.~ kept, space as +, every other
// byte as %XX.
std::string queryEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (velmo::ascii::isLetterOrDigit(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            velmo::hex::append(out, c, 2, /*upper=*/true);
        }
    }
    return out;
}

std::string encodeQuery(const ParamMap& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        if (!out.empty()) out += '&';
        out += queryEscape(key);
        out += '=';
        out += queryEscape(value);
    }
    return out;
}

// What came instead of the gateway's JSON object, told by its shape alone:
// the body may be anyone's page (a captive portal's, a wrong host's) and is
// never shown.
std::string notTheGatewaysJSON(const std::string& body, const velmo::Result<velmo::json::Value>& parsed) {
    std::string what;
    if (body.empty()) {
        what = "an empty body";
    } else if (!parsed) {
        what = std::to_string(body.size()) + " bytes that do not read as JSON";
    } else {
        what = std::string("a JSON ") + velmo::json::kindName(*parsed) + ", not an object";
    }
    return "the answer is not the gateway's JSON: " + what;
}

// The answer's text unless its envelope carries a non-zero errcode. The
// gateway always answers with a JSON object; anything else is no answer of
// its own and fails, so that nobody takes it for data. An object whose
// errcode or errmsg is of another type counts as success, as before.
velmo::Result<std::string> checkEnvelope(std::string body, const http::URL& url) {
    auto parsed = velmo::json::parse(body);
    if (!parsed || !parsed->isObject()) {
        return http::words::failure(http::words::kReadFailed, url, notTheGatewaysJSON(body, parsed));
    }
    std::int64_t code = 0;
    std::string message;
    if (!velmo::json::getInt64(*parsed, "errcode", code)) return body;
    if (!velmo::json::getString(*parsed, "errmsg", message)) return body;
    if (code == 0) return body;
    return velmo::Error("API error: " + message + " (code=" + std::to_string(code) + ")");
}

}  // namespace

Client NewClient(Settings settings) { return Client(std::move(settings)); }

velmo::Result<std::string> Client::doRequest(const std::string& path, const BodyMap* body) {
    ParamMap params;
    params["appid"] = "1005";
    params["clienttime"] = std::to_string(platform::nowUnixNanos() / 1000000000);
    params["clientver"] = "20000";
    params["skill_version"] = build_config::kVersion;
    params["mid"] = settings_.Mid;
    params["uuid"] = settings_.Mid;
    params["dfid"] = "-";

    std::string bodyText;
    if (body != nullptr) {
        for (const auto& [key, value] : *body) params[key] = queryText(value);
        bodyText = encodeBody(*body);
    }
    auto signature = sign(params, bodyText);
    if (!signature) return signature.error().wrap("failed to sign the request");
    params["signature"] = std::move(*signature);

    // The base URL may come from the environment; a bad one is reported here
    // rather than sent somewhere unexpected. It and the proxy URL are read
    // here once; the HTTP client sends what was read.
    auto origin = readHTTPOrigin(settings_.BaseURL);
    if (!origin) {
        return velmo::Error("failed to create request: gateway URL " + velmo::json::quote(settings_.BaseURL) +
                            " is not an http:// or https:// origin without a trailing slash");
    }
    http::Request request;
    request.url = http::withTarget(std::move(*origin), path, encodeQuery(params));
    // Only the proxy given to the program counts; neither the environment
    // nor a system's proxy settings are read.
    if (!settings_.ProxyURL.empty()) {
        auto proxy = http::readProxy(settings_.ProxyURL);
        if (!proxy) return http::words::failure(http::words::kNetworkFailed, request.url, proxy.error().message());
        request.proxy = std::move(*proxy);
    }
    request.body = bodyText;
    request.headers = {{"Content-Type", "application/json"}, {"X-Rpc-Read-Timeout", "60000ms"}};
    request.timeoutSeconds = 60;

    auto response = http::post(request);
    if (!response) return response.error();
    if (response->status != 200) return velmo::Error("HTTP error: " + std::to_string(response->status));
    return checkEnvelope(std::move(response->body), request.url);
}

velmo::Result<std::string> Client::GetQRCode() { return doRequest("/v1/auth/qrcode", nullptr); }

velmo::Result<std::string> Client::CheckQRCode(const std::string& qrcode) {
    BodyMap body{{"qrcode", qrcode}};
    return doRequest("/v1/auth/check", &body);
}

velmo::Result<std::string> Client::Search(const std::string& keyword, std::int64_t page, std::int64_t size) {
    BodyMap body{{"secret", settings_.Secret}};
    body["keyword"] = keyword;
    body["page"] = page;
    body["size"] = size;
    return doRequest("/v1/music/search", &body);
}

velmo::Result<std::string> Client::Recommend(const std::string& type, const std::string& songName,
                                             const std::string& text, std::int64_t num) {
    BodyMap body{{"secret", settings_.Secret}};
    body["type"] = type;
    body["num"] = num;
    if (!songName.empty()) body["song_name"] = songName;
    if (!text.empty()) body["text"] = text;
    return doRequest("/v1/music/recommend", &body);
}

velmo::Result<std::string> Client::Favorites() {
    BodyMap body{{"secret", settings_.Secret}};
    return doRequest("/v1/music/favorites", &body);
}

velmo::Result<std::string> Client::Recent() {
    BodyMap body{{"secret", settings_.Secret}};
    return doRequest("/v1/music/recent", &body);
}

velmo::Result<std::string> Client::Stats(std::int64_t dateType, const std::string& date) {
    BodyMap body{{"secret", settings_.Secret}};
    if (dateType > 0) body["date_type"] = dateType;
    if (!date.empty()) body["date"] = date;
    return doRequest("/v1/music/stats", &body);
}

velmo::Result<std::string> Client::Charts(const std::string& rankID, std::int64_t page, std::int64_t size) {
    BodyMap body{{"secret", settings_.Secret}};
    body["rank_id"] = rankID;
    body["page"] = page;
    body["size"] = size;
    return doRequest("/v1/music/charts", &body);
}

velmo::Result<std::string> Client::CreatePlaylist(const std::string& name, const std::vector<std::int64_t>& songs) {
    BodyMap body{{"secret", settings_.Secret}};
    body["name"] = name;
    if (!songs.empty()) body["songs"] = songs;
    return doRequest("/v1/music/create_playlist", &body);
}

}  // namespace api
