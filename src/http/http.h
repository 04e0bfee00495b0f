#pragma once
// One HTTP POST, as the gateway client needs it. http_posix.cpp is an
// HTTP/1.1 client of its own over the OpenSSL libraries linked into the
// program, set up only when a request is made; http_win.cpp uses WinHTTP.
// http.cpp holds the checks both make before sending.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/url.h"
#include "util/result.h"

namespace http {

struct HttpRequest {
    std::string url;    // full URL with query
    std::string body;   // may be empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string proxy;  // empty: connect directly; the environment is never consulted
    int timeoutSeconds = 60;  // the whole exchange; the program always uses 60, tests less
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// Sends the request; on success the status and, when the status is 200, the
// whole body. A failure's message starts with the stage that failed:
// "failed to create request: " (the request could not be made), "network
// error: " (no answer arrived) or "failed to read response: " (the answer
// was cut short or malformed), then the HTTP client's own description.
// Where that names the request it shows the method and the URL without its
// query (the query carries the secret); it never shows the proxy URL, which
// may carry a password.
velmo::Result<HttpResponse> httpPost(const HttpRequest& request);

// A request that passed the checks made before anything is sent, with what
// sending it needs.
struct CheckedRequest {
    std::string prefix;  // "Post \"<URL>\": ", the URL without its query, for every later message
    http::URL url;
    std::optional<http::URL> proxy;         // empty: connect directly
    std::string proxyUser, proxyPassword;  // decoded from the proxy URL's user-info part
};

// The checks both clients make before sending, with their words: the URL
// is read and must be http or https without a user-info part, the header
// names and values must not split the request, and the proxy URL is read,
// must be http, and its credentials decoded. A failure's message is whole,
// stage first, as httpPost returns it.
velmo::Result<CheckedRequest> checkRequest(const HttpRequest& request);

}  // namespace http
