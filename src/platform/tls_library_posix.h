#pragma once
// How the HTTPS client sets OpenSSL up: its settings and random source, the
// library context it works in (the default provider's algorithms, cut down
// to those a TLS 1.2/1.3 client with certificate checks uses), and the error
// texts, loaded only when a message needs them.

#include <openssl/types.h>

namespace platform {

// OpenSSL's settings for this program and its source of random bytes, set
// once before anything else of OpenSSL runs; false when OpenSSL cannot be
// initialised.
bool initTLSLibrary();

// The context, made on first use and made the calling thread's default
// context too; nullptr when it cannot be made, and the caller then works in
// OpenSSL's default context with every algorithm.
OSSL_LIB_CTX* tlsLibraryContext();

// Loads the texts of the errors a TLS connection can meet (TLS, certificates,
// files, system calls), so ERR_reason_error_string finds them.
void loadTLSErrorTexts();

}  // namespace platform
