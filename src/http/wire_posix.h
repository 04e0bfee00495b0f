#pragma once
// What the POSIX HTTP client sends and reads over a connection: the
// request's text, the CONNECT tunnel through a proxy, and an answer read
// into ResponseReader as it arrives.

#include <cstddef>
#include <string>

#include "http/response.h"
#include "http/url.h"
#include "http/connection_posix.h"
#include "util/deadline.h"
#include "http/http.h"
#include "util/result.h"

namespace http::posix {

// The request as one POST, head and body together, so that they leave in
// one write. The headers must have passed unsafeHeader.
std::string requestText(const Request& request);

// Asks the proxy at the other end of `conn` for a tunnel to the request's
// server, with the proxy URL's credentials, when it has a user-info part, as
// Basic credentials. Errors read "proxyconnect: …" and never repeat the
// credentials.
velmo::Result<void> openTunnel(Connection& conn, const Request& request, const velmo::Deadline& deadline);

// Whether the body of an answer with this status is wanted.
using WantBody = bool (*)(int status);

// Reads into `reader` until it is done or has failed, or the stream ends.
// Once the head is in, the body is read only when `wantBody` says so;
// otherwise reading stops there, and `unread`, when given, gets how many
// bytes had already arrived past the head. Returns an error only for a
// failure of the connection itself.
velmo::Result<void> readAnswer(Connection& conn, ResponseReader& reader, WantBody wantBody, size_t* unread,
                         const velmo::Deadline& deadline);

}  // namespace http::posix
