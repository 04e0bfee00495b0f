#include "api/url.h"

namespace api {

std::optional<http::URL> readHTTPOrigin(std::string_view s) {
    // The HTTP client's own reader decides, so an origin accepted here is
    // one the client can send to.
    auto url = http::parseURL(s);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->hasUserinfo) return std::nullopt;
    std::string_view authority = s.substr(s.find("://") + 3);
    if (authority.find_first_of("/?") != std::string_view::npos) return std::nullopt;
    return std::move(*url);
}

}  // namespace api
