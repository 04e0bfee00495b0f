#pragma once
// The words both HTTP clients use for a failure, each written once, so that
// a request fails in the same words on every system.

#include <string>
#include <string_view>

#include "http/url.h"
#include "util/result.h"

namespace http::words {

// The stage a failure is told under, in front of the whole message.
inline constexpr std::string_view kCreateFailed = "failed to create request: ";  // the request could not be made
inline constexpr std::string_view kNetworkFailed = "network error: ";            // no answer arrived
inline constexpr std::string_view kReadFailed = "failed to read response: ";     // the answer was cut short or malformed

// A failure's whole message: the stage, the method and the URL without its
// query (which carries the secret), then why.
inline velmo::Error failure(std::string_view stage, const URL& url, const std::string& why) {
    return velmo::Error(std::string(stage) + "Post \"" + url.shown + "\": " + why);
}

// What went wrong on the way to the proxy, or with it, is told under this.
inline constexpr std::string_view kProxy = "proxyconnect";
inline std::string throughProxy(const std::string& why) { return std::string(kProxy) + ": " + why; }
inline std::string tunnelRefused(int status) {
    return throughProxy("the proxy refused the tunnel with status " + std::to_string(status));
}

// The step that failed, in front of its reason.
inline std::string lookup(const std::string& host) { return "lookup " + host + ": "; }
inline std::string connectTo(const std::string& hostPort) { return "connect to " + hostPort + ": "; }
inline std::string tlsHandshake(const std::string& host) { return "TLS handshake with " + host + ": "; }
inline constexpr std::string_view kCertificateRefused = "certificate verify failed: ";
inline std::string sending(const std::string& why) { return "sending the request: " + why; }

// Reasons both halves give in the same words.
inline constexpr const char* kNotResolved = "name not resolved";
inline constexpr const char* kHandshakeFailed = "the handshake failed";
inline constexpr const char* kConnectionReset = "connection reset by peer";  // as the C library words ECONNRESET
inline constexpr std::string_view kWaiting = "waiting for the answer";

}  // namespace http::words
