#pragma once
// What the POSIX HTTP client sends and reads over a connection: the
// request's text, the CONNECT tunnel through a proxy, and an answer read
// into net::ResponseReader as it arrives.

#include <string>

#include "net/http_response.h"
#include "net/url.h"
#include "platform/connection_posix.h"
#include "platform/deadline_posix.h"
#include "platform/http.h"
#include "util/result.h"

namespace platform::posix {

// The request as one POST to `url`, head and body together, so that they
// leave in one write. The headers must have passed checkRequest.
std::string requestText(const HttpRequest& request, const net::URL& url);

// Asks the proxy at the other end of `conn` for a tunnel to the request's
// server, with the proxy URL's credentials, when it has a user-info part, as
// Basic credentials. Errors read "proxyconnect: …" and never repeat the
// credentials.
velmo::Status openTunnel(Connection& conn, const CheckedRequest& request, const Deadline& deadline);

// Reads into `reader` until it is done or has failed, or the stream ends.
// The body is read only for a 200 answer, and never when `headOnly`. Returns
// an error only for a failure of the connection itself.
velmo::Status readAnswer(Connection& conn, net::ResponseReader& reader, bool headOnly, const Deadline& deadline);

}  // namespace platform::posix
