#pragma once
// One HTTP POST, as the gateway client needs it. http_posix.cpp is an
// HTTP/1.1 client of its own over the OpenSSL libraries linked into the
// program, set up only when a request is made; http_win.cpp uses WinHTTP.

#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace platform {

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

}  // namespace platform
