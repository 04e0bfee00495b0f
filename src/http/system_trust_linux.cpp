#include "http/system_trust_posix.h"

namespace http::posix {
namespace {

// Where the major distributions keep their trust store.
const char* const kSystemFolders[] = {
    "/etc/ssl/certs",                                // Debian, Ubuntu, Arch, Alpine, openSUSE
    "/etc/pki/ca-trust/extracted/pem/directory-hash",  // Fedora, RHEL 9 and later, CentOS Stream
    "/var/lib/ca-certificates/openssl",              // openSUSE, SLES
    "/etc/pki/tls/certs",                            // older Red Hat systems
};
const char* const kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL 7 and later
    "/etc/pki/tls/certs/ca-bundle.crt",                   // older Red Hat systems
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/ssl/cert.pem",                                  // Alpine
};

}  // namespace

SystemTrust systemTrust() { return {kSystemFolders, kSystemBundles}; }

}  // namespace http::posix
