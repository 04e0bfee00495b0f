// What both HTTP clients read and check before sending, so that both refuse
// the same requests with the same words.
#include <string>
#include <string_view>

#include "http/http.h"
#include "http/messages.h"

namespace http {
namespace {

// Whether the text can stand in a header line: no CR, LF or NUL, which would
// split the request.
bool safeHeaderText(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == s.npos; }

}  // namespace

velmo::Result<Proxy> readProxy(std::string_view text) {
    // "host:port" without a scheme names an HTTP proxy, as curl and the
    // usual proxy settings read it; taking it for no proxy would send the
    // request past the proxy the user asked for.
    std::string withScheme;
    if (text.find("://") == std::string_view::npos) {
        withScheme = "http://" + std::string(text);
        text = withScheme;
    }
    auto url = parseURL(text);
    if (!url) return velmo::Error(words::throughProxy("invalid proxy URL: " + url.error().message()));
    if (url->scheme != "http") {
        return velmo::Error(words::throughProxy("unsupported proxy scheme \"" + url->scheme + "\""));
    }
    Proxy proxy;
    if (url->hasUserinfo && !userinfoCredentials(*url, proxy.user, proxy.password)) {
        return velmo::Error(words::throughProxy("the proxy URL's user-info part is malformed"));
    }
    proxy.url = std::move(*url);
    return proxy;
}

std::optional<std::string> unsafeHeader(const Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !safeHeaderText(name) || name.find(':') != std::string::npos || !safeHeaderText(value)) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace http
