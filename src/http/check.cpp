// The checks of a request that both HTTP clients make before sending, so
// that both refuse the same requests with the same words.
#include "http/http.h"

#include <string_view>

namespace http {
namespace {

// Whether the text can stand in a header line: no CR, LF or NUL, which would
// split the request.
bool safeHeaderText(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == s.npos; }

}  // namespace

velmo::Result<CheckedRequest> checkRequest(const HttpRequest& request) {
    // Messages show the URL without its query, which carries the secret.
    const std::string shown = http::redacted(request.url);
    CheckedRequest checked;
    checked.prefix = "Post \"" + shown + "\": ";
    const std::string createFailed = "failed to create request: " + checked.prefix;
    const std::string networkFailed = "network error: " + checked.prefix;

    auto url = http::parseURL(request.url);
    if (!url) return velmo::Error("failed to create request: parse \"" + shown + "\": " + url.error().message());
    if (url->scheme != "http" && url->scheme != "https") {
        return velmo::Error(createFailed + "unsupported protocol scheme \"" + url->scheme + "\"");
    }
    if (url->hasUserinfo) return velmo::Error(createFailed + "a user-info part in the URL is not sent");
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !safeHeaderText(name) || name.find(':') != std::string::npos || !safeHeaderText(value)) {
            return velmo::Error(createFailed + "invalid header " + name);
        }
    }
    checked.url = std::move(*url);

    // Only the proxy given to the program counts; neither the environment
    // nor a system's proxy settings are read. A proxy URL is never shown: it
    // may carry a password.
    if (!request.proxy.empty()) {
        auto proxy = http::parseURL(request.proxy);
        if (!proxy) return velmo::Error(networkFailed + "proxyconnect: invalid proxy URL: " + proxy.error().message());
        if (proxy->scheme != "http") {
            return velmo::Error(networkFailed + "proxyconnect: unsupported proxy scheme \"" + proxy->scheme + "\"");
        }
        if (proxy->hasUserinfo && !http::userinfoCredentials(*proxy, checked.proxyUser, checked.proxyPassword)) {
            return velmo::Error(networkFailed + "proxyconnect: the proxy URL's user-info part is malformed");
        }
        checked.proxy = std::move(*proxy);
    }
    return checked;
}

}  // namespace http
