#pragma once
// Where the POSIX HTTP client finds the certificates it trusts: the bundle
// named by SSL_CERT_FILE, or else the hashed folders of SSL_CERT_DIR and of
// the system, wherever the distribution keeps them.

#include <openssl/types.h>

#include "util/result.h"

namespace http::posix {

// Gives the TLS context its trusted certificates. Errors say which setting
// could not be used.
velmo::Result<void> setTrust(SSL_CTX* ctx);

}  // namespace http::posix
