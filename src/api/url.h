#pragma once
// Checks on the URLs the gateway client is given.

#include <optional>
#include <string_view>

#include "http/url.h"

namespace api {

// Whether the text is a URI reference by RFC 3986 (absolute or relative).
// "127.0.0.1:8080" is not one: a relative reference's first segment may not
// hold a colon.
bool isURIReference(std::string_view text);

// The text read as an http:// or https:// origin that the HTTP client
// accepts: scheme, "://", a host name or address with an optional port from
// 1 to 65535, and no user-info part, path, query, fragment or trailing slash.
// Empty when it is not one.
std::optional<http::URL> readHTTPOrigin(std::string_view text);

}  // namespace api
