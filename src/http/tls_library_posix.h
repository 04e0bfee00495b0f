#pragma once
// How the HTTPS client sets OpenSSL up: its settings, the library context it
// works in (the default provider's algorithms, trimmed to those a TLS 1.2/1.3
// client with certificate checks uses), and the error texts, loaded only when
// a message needs them.

#include <openssl/err.h>
#include <openssl/types.h>

#include <string>

namespace http::posix {

// OpenSSL's settings for this program and the context below, set and made
// once before anything else of OpenSSL runs; false when OpenSSL cannot be
// initialised.
bool initTLSLibrary();

// The context made by initTLSLibrary, made the calling thread's default
// context too; nullptr when it could not be made, and the caller then works
// in OpenSSL's default context with every algorithm.
OSSL_LIB_CTX* tlsLibraryContext();

// Loads the texts of the errors a TLS connection can meet (TLS, certificates,
// files, system calls), so ERR_reason_error_string finds them.
void loadTLSErrorTexts();

// OpenSSL's reason for the latest failure on this thread, or `fallback`;
// the thread's error queue is left empty.
inline std::string opensslReason(const char* fallback) {
    loadTLSErrorTexts();
    unsigned long last = 0;
    for (unsigned long e = ::ERR_get_error(); e != 0; e = ::ERR_get_error()) last = e;
    if (last == 0) return fallback;
    const char* reason = ::ERR_reason_error_string(last);
    return reason != nullptr ? reason : fallback;
}

}  // namespace http::posix
