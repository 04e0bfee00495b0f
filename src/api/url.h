#pragma once
// The check on the gateway URL the client is given.

#include <optional>
#include <string_view>

#include "http/url.h"

namespace api {

// The text read as an http:// or https:// origin that the HTTP client
// accepts: scheme, "://", a host name or address with an optional port from
// 1 to 65535, and no user-info part, path, query, fragment or trailing slash.
// Empty when it is not one.
std::optional<http::URL> readHTTPOrigin(std::string_view text);

}  // namespace api
