#pragma once
// One HTTP POST, as the gateway client needs it. http_posix.cpp is an
// HTTP/1.1 client of its own over the OpenSSL libraries linked into the
// program, set up only when a request is made; http_win.cpp uses WinHTTP.
// check.cpp reads the proxy URL and holds the header check both make before
// sending; messages.h holds the words both use.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/url.h"
#include "util/result.h"

namespace http {

// The proxy a request goes through, read once from the URL it was given.
struct Proxy {
    URL url;
    std::string user, password;  // decoded from the URL's user-info part; sent only when it has one
};

// Reads a proxy URL: it must be an http:// URL whose user-info part, if
// any, decodes; text without a scheme ("127.0.0.1:3128", "[::1]:3128",
// "proxy.local:8080") is read as http://. The reasons read
// "proxyconnect: …" and never show the URL, which may carry a password.
velmo::Result<Proxy> readProxy(std::string_view text);

struct Request {
    URL url;           // http or https without a user-info part, read by the caller; target with query
    std::string body;  // may be empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<Proxy> proxy;  // empty: connect directly; the environment is never consulted
    int timeoutSeconds = 60;     // the whole exchange; the program always uses 60, tests less
};

struct Response {
    int status = 0;
    std::string body;
};

// Sends the request; on success the status and, when the status is 200, the
// whole body. A failure's message starts with the stage that failed (see
// messages.h), then the method and the URL as `url.shown` tells it, then
// the HTTP client's own description. It never shows the proxy URL.
velmo::Result<Response> post(const Request& request);

// The name of the first header whose name or value would split the
// request, which neither client sends.
std::optional<std::string> unsafeHeader(const Request& request);

}  // namespace http
