#pragma once
// One connection of the POSIX HTTP client: a non-blocking socket to the
// address of the server that answers first, and TLS over it when asked for,
// in the TLS library context of tls_library_posix.h. Every wait is a poll()
// for the time the deadline leaves.

#include <openssl/types.h>

#include <cstddef>
#include <string_view>

#include "http/url.h"
#include "util/deadline.h"
#include "util/result.h"

namespace http::posix {

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Looks the host up and connects to the first of its addresses that
    // answers, racing them (connect_race_posix.h). Errors read
    // "lookup HOST: …" or "connect to ADDRESS: …".
    velmo::Result<void> open(const URL& where, const velmo::Deadline& deadline);
    // The TLS handshake, the server checked against the trusted certificates
    // for `server`'s host. Errors read "TLS handshake with HOST: …".
    velmo::Result<void> startTLS(const URL& server, const velmo::Deadline& deadline);
    velmo::Result<void> writeAll(std::string_view data, const velmo::Deadline& deadline);
    // Reads up to `size` bytes: the count, 0 at the end of the stream, or an
    // error.
    velmo::Result<size_t> read(char* buffer, size_t size, const velmo::Deadline& deadline);
    // After read returned 0: whether the end is known to be the peer's. Over
    // TLS only its close message says so, since anyone on the path can cut
    // the TCP connection; plain TCP has nothing better than the close.
    bool endConfirmed() const { return !endUnconfirmed_; }

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool endUnconfirmed_ = false;
};

}  // namespace http::posix
