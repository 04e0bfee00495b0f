#pragma once
// Where the system keeps the certificates it trusts, which differs between
// Linux and macOS: system_trust_linux.cpp and system_trust_darwin.cpp
// implement this header. The static OpenSSL's own default paths are those
// of the machine it was built on, so they are not relied upon.

#include <span>

namespace http::posix {

struct SystemTrust {
    // Hashed certificate folders, the first one found used.
    std::span<const char* const> folders;
    // Bundle files, the first one found loaded, where no folder was found.
    std::span<const char* const> bundles;
};

SystemTrust systemTrust();

}  // namespace http::posix
