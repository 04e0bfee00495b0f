#pragma once
// What the POSIX HTTP client sends and reads over a connection: the
// request's text, the CONNECT tunnel through a proxy, and an answer read
// into net::ResponseReader as it arrives.

#include <string>
#include <string_view>

#include "net/http_response.h"
#include "net/url.h"
#include "platform/connection_posix.h"
#include "platform/deadline_posix.h"
#include "platform/http.h"
#include "util/result.h"

namespace platform::posix {

// Whether the text can stand in a header line: no CR, LF or NUL, which would
// split the request.
bool safeHeaderText(std::string_view s);

// The request as one POST to `url`, head and body together, so that they
// leave in one write. The headers must have passed safeHeaderText.
std::string requestText(const HttpRequest& request, const net::URL& url);

// Asks the proxy at the other end of `conn` for a tunnel to `server`, with
// the proxy URL's user-info as Basic credentials. Errors read
// "proxyconnect: …" and never repeat the credentials.
velmo::Status openTunnel(Connection& conn, const net::URL& proxy, const net::URL& server, const Deadline& deadline);

// Reads into `reader` until it is done or has failed, or the stream ends.
// The body is read only for a 200 answer, and never when `headOnly`. Returns
// an error only for a failure of the connection itself.
velmo::Status readAnswer(Connection& conn, net::ResponseReader& reader, bool headOnly, const Deadline& deadline);

}  // namespace platform::posix
