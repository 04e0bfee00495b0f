#include "http/system_trust_posix.h"

namespace http::posix {
namespace {

// macOS keeps the system's root certificates, and their updates, in one
// bundle; it has no hashed folder. Roots added to the keychain are not in
// it (SSL_CERT_FILE or SSL_CERT_DIR names them).
const char* const kSystemBundles[] = {"/etc/ssl/cert.pem"};

}  // namespace

SystemTrust systemTrust() { return {{}, kSystemBundles}; }

}  // namespace http::posix
