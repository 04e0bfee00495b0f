/*
 * Carries one byte stream to a server over a non-blocking socket, plain or through TLS. open must
 * come first, as startTLS works on its descriptor; once the TLS session exists, writeAll and read
 * go through OpenSSL, and before that they use the socket directly, which lets a proxy tunnel be
 * set up in plain text. An operation is tried first, and only when it would block does waitFor
 * poll for the direction needed before another try. The OpenSSL error queue and errno are cleared
 * before each TLS call, because both are read afterwards to explain a failure.
 */
#include "http/connection_posix.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "http/connect_race_posix.h"
#include "http/messages.h"
#include "http/name_lookup_posix.h"
#include "http/tls_library_posix.h"
#include "http/trust_store_posix.h"
#include "platform/descriptors_posix.h"
#include "platform/errno_text_posix.h"

namespace http::posix {

// A helper of the platform layer.
using platform::posix::errnoText;

namespace {

// Waits until the socket is ready for `events` or the deadline passes.
// Returns 1 when ready, 0 at the deadline, -1 on error (errno set).
int waitFor(int fd, short events, const velmo::Deadline& deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, deadline.leftMs());
        // An error or hang-up on the socket also counts as ready; the caller's next try then
        // reports it.
        if (n > 0) return 1;
        if (n == 0) return 0;
        // A signal only restarts the wait, with the time left worked out anew, so signals do not
        // stretch the deadline.
        if (errno != EINTR) return -1;
    }
}

// Whether OpenSSL's last error is the TCP stream's end where a TLS record
// was due.
bool cutShort() { return ERR_GET_REASON(::ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING; }

}  // namespace

Connection::~Connection() {
    if (ssl_ != nullptr) ::SSL_free(ssl_);
    if (ctx_ != nullptr) ::SSL_CTX_free(ctx_);
    // SSL_set_fd does not hand the descriptor over, so SSL_free leaves it open and it is closed
    // here.
    if (fd_ >= 0) ::close(fd_);
}

velmo::Result<void> Connection::open(const URL& where, const velmo::Deadline& deadline) {
    auto addresses = resolve(where, deadline);
    if (!addresses) return addresses.error();
    // A lookup that succeeds with no addresses is told here, where the host and port can still be
    // named.
    if (addresses->empty()) return velmo::Error(words::connectTo(hostPort(where)) + "no address");
    auto fd = connectFirst(*addresses, deadline);
    if (!fd) return fd.error();
    // Without TCP_NODELAY a small last piece of a request could be held back until earlier data is
    // acknowledged. The result is ignored, since the connection works without it.
    int on = 1;
    ::setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = *fd;
    return velmo::ok();
}

// The caller passes the request's own URL even behind a proxy, so the certificate is checked
// against the final server, not the first hop.
velmo::Result<void> Connection::startTLS(const URL& server, const velmo::Deadline& deadline) {
    std::string context = words::tlsHandshake(server.host);
    if (!initTLSLibrary()) return velmo::Error(context + "OpenSSL could not be initialised");

    ctx_ = ::SSL_CTX_new_ex(tlsLibraryContext(), nullptr, ::TLS_client_method());
    if (ctx_ == nullptr) return velmo::Error(context + opensslReason("cannot make a TLS context"));
    ::SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    ::SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // Records are read in as few system calls as the socket allows, not one
    // for each record's header and another for its body.
    ::SSL_CTX_set_read_ahead(ctx_, 1);
    // The last two characters, the colon and space before a reason, are cut because wrap adds its
    // own separator: "TLS handshake with HOST: " becomes "TLS handshake with HOST".
    VELMO_TRY_WRAP(setTrust(ctx_), context.substr(0, context.size() - 2));

    // SSL_new copies the protocol floor, verify mode and read-ahead from the context, so they must
    // be set before it.
    ssl_ = ::SSL_new(ctx_);
    if (ssl_ == nullptr || ::SSL_set_fd(ssl_, fd_) != 1) {
        return velmo::Error(context + opensslReason("cannot make a TLS session"));
    }
    if (server.hostIsIP) {
        // An address is checked against the certificate's IP entries and is
        // never sent as a server name.
        if (::X509_VERIFY_PARAM_set1_ip_asc(::SSL_get0_param(ssl_), server.host.c_str()) != 1) {
            return velmo::Error(context + "cannot check the server's address");
        }
    } else {
        ::SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The name is needed twice: set1_host makes the certificate match it, and the TLS
        // extension tells a server with several sites which certificate to present. A mismatch
        // shows up only in the handshake below.
        if (::SSL_set1_host(ssl_, server.host.c_str()) != 1 ||
            ::SSL_set_tlsext_host_name(ssl_, server.host.c_str()) != 1) {
            return velmo::Error(context + "cannot set the server name");
        }
    }

    while (true) {
        ::ERR_clear_error();
        errno = 0;  // a system error is told by errno, which must not be stale
        int rc = ::SSL_connect(ssl_);
        if (rc == 1) return velmo::ok();
        int err = ::SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // The handshake both sends and receives, so the wait follows what OpenSSL asks for;
            // polling for the wrong direction could return at once again and again.
            int ready = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            if (ready == 0) return velmo::Error(context + deadline.reason());
            if (ready < 0) return velmo::Error(context + errnoText(errno));
            continue;
        }
        // Asked before the general error, as a refused certificate also ends in a plain SSL error
        // and only this result says why. It is still X509_V_OK when no certificate was checked,
        // and the cases below then apply.
        long verify = ::SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            return velmo::Error(context + std::string(words::kCertificateRefused) + ::X509_verify_cert_error_string(verify));
        }
        if (err == SSL_ERROR_SYSCALL || (err == SSL_ERROR_SSL && cutShort())) {
            // errno explains only a system-call failure; for a stream cut short, or when errno
            // stayed 0, the message says the server closed the connection.
            int e = err == SSL_ERROR_SYSCALL ? errno : 0;
            ::ERR_clear_error();
            return velmo::Error(context + (e != 0 ? errnoText(e) : "the server closed the connection"));
        }
        return velmo::Error(context + opensslReason(words::kHandshakeFailed));
    }
}

velmo::Result<void> Connection::writeAll(std::string_view data, const velmo::Deadline& deadline) {
    // Empty data succeeds without touching the connection.
    while (!data.empty()) {
        if (ssl_ != nullptr) {
            size_t written = 0;
            ::ERR_clear_error();
            errno = 0;
            int rc = ::SSL_write_ex(ssl_, data.data(), data.size(), &written);
            if (rc == 1) {
                data.remove_prefix(written);
                continue;
            }
            int err = ::SSL_get_error(ssl_, rc);
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                int ready = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
                if (ready == 0) return velmo::Error(words::sending(deadline.reason()));
                if (ready < 0) return velmo::Error(words::sending(errnoText(errno)));
                // Nothing was taken off `data`, so the retry passes the same pointer and length,
                // as OpenSSL requires after an unfinished write.
                continue;
            }
            if (err == SSL_ERROR_SYSCALL && errno != 0) return velmo::Error(words::sending(errnoText(errno)));
            return velmo::Error(words::sending(opensslReason("the connection failed")));
        }
        ssize_t n = platform::posix::sendQuietly(fd_, data.data(), data.size());
        if (n > 0) {
            // The socket may take only a part: of 1000 bytes with 600 taken, the next pass sends
            // the last 400.
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ready = waitFor(fd_, POLLOUT, deadline);
            if (ready == 0) return velmo::Error(words::sending(deadline.reason()));
            if (ready < 0) return velmo::Error(words::sending(errnoText(errno)));
            continue;
        }
        // A send that returns 0 sets no errno, so EPIPE stands in for the reason.
        return velmo::Error(words::sending(errnoText(n < 0 ? errno : EPIPE)));
    }
    return velmo::ok();
}

velmo::Result<size_t> Connection::read(char* buffer, size_t size, const velmo::Deadline& deadline) {
    while (true) {
        if (ssl_ != nullptr) {
            size_t got = 0;
            ::ERR_clear_error();
            errno = 0;
            // Tried before any poll, because OpenSSL may already hold decrypted or read-ahead
            // bytes that the socket no longer shows.
            int rc = ::SSL_read_ex(ssl_, buffer, size, &got);
            if (rc == 1) return got;
            int err = ::SSL_get_error(ssl_, rc);
            // The peer's TLS close message: the end is confirmed, so endUnconfirmed_ stays false.
            if (err == SSL_ERROR_ZERO_RETURN) return size_t{0};
            if (err == SSL_ERROR_SSL && cutShort()) {
                // The stream ended all the same; whoever reads it decides
                // whether an end without the close message is good enough.
                ::ERR_clear_error();
                // Not set back anywhere in this class, so endConfirmed stays false from here on.
                endUnconfirmed_ = true;
                return size_t{0};
            }
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                // A TLS read may have to write first, for instance to answer a key update, hence
                // both directions.
                int ready = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
                if (ready == 0) return velmo::Error(deadline.reason());
                if (ready < 0) return velmo::Error(errnoText(errno));
                continue;
            }
            if (err == SSL_ERROR_SYSCALL && errno != 0) return velmo::Error(errnoText(errno));
            return velmo::Error(opensslReason("the TLS connection failed"));
        }
        ssize_t n = ::recv(fd_, buffer, size, 0);
        // Zero is the peer's orderly close, provided `size` is not 0: a request for no bytes would
        // also return 0.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            int ready = waitFor(fd_, POLLIN, deadline);
            if (ready == 0) return velmo::Error(deadline.reason());
            if (ready < 0) return velmo::Error(errnoText(errno));
            continue;
        }
        return velmo::Error(errnoText(errno));
    }
}

}  // namespace http::posix
