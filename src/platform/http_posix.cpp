// HTTP/1.1 on POSIX: one POST per process over a socket of its own, with TLS
// from the OpenSSL libraries linked into the program. Nothing of OpenSSL runs
// before the first request, so commands that send nothing pay only for the
// larger executable.
//
// One deadline bounds the whole exchange, from the name lookup to the last
// body byte: every wait is a poll() for the time that is left, so a server
// that trickles bytes cannot stretch it.

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_response.h"
#include "net/url.h"
#include "platform/http.h"
#include "platform/tls_library_posix.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class Deadline {
public:
    explicit Deadline(int seconds) : seconds_(seconds), end_(Clock::now() + std::chrono::seconds(seconds)) {}
    Clock::time_point end() const { return end_; }
    // Milliseconds left, rounded up so that poll() never spins at the end.
    int leftMs() const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    bool passed() const { return Clock::now() >= end_; }
    std::string reason() const { return "timed out after " + std::to_string(seconds_) + " s"; }

private:
    int seconds_;
    Clock::time_point end_;
};

// An error text from errno, in lower case as it stands inside a sentence.
std::string errnoText(int err) {
    std::string s = std::strerror(err);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) s[0] += 32;
    return s;
}

// Writing to a socket whose peer has gone raises SIGPIPE, which would end the
// program. The signal is held back on this thread for the exchange and any
// pending one is taken before it is let through again; the disposition stays
// untouched, so programs started later inherit the default.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigpending(&before_);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec zero{0, 0};
            while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_, before_;
};

// --- name lookup -----------------------------------------------------------

struct Address {
    sockaddr_storage addr;
    socklen_t len;
    int family, socktype, protocol;
};
using Addresses = std::vector<Address>;

// Copies a lookup's answer and frees it.
Addresses takeAddresses(addrinfo* list) {
    Addresses out;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address addr{};
        std::memcpy(&addr.addr, a->ai_addr, a->ai_addrlen);
        addr.len = a->ai_addrlen;
        addr.family = a->ai_family;
        addr.socktype = a->ai_socktype;
        addr.protocol = a->ai_protocol;
        out.push_back(addr);
    }
    if (list != nullptr) ::freeaddrinfo(list);
    return out;
}

// The state of one lookup, shared with the thread that runs it: getaddrinfo
// blocks without a time limit, so it runs aside and the deadline stops the
// waiting. A lookup given up on frees its own answer when it ends.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int rc = 0;
    addrinfo* result = nullptr;
};

std::string lookupError(int rc) {
    switch (rc) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return "name not resolved";
        case EAI_AGAIN: return "name not resolved: temporary failure in name resolution";
        case EAI_SYSTEM: return errnoText(errno);
        default: return ::gai_strerror(rc);
    }
}

bool isLocalhost(std::string_view host) {
    constexpr std::string_view name = "localhost", suffix = ".localhost";
    return host == name || (host.size() > suffix.size() && host.substr(host.size() - suffix.size()) == suffix);
}

velmo::Result<Addresses> resolve(const net::URL& where, const Deadline& deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    std::string service = std::to_string(where.port);
    std::string context = "lookup " + where.host + ": ";
    if (where.hostIsIP) {
        // A literal address needs no resolver and no thread.
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* result = nullptr;
        int rc = ::getaddrinfo(where.host.c_str(), service.c_str(), &hints, &result);
        if (rc != 0) return velmo::Error(context + lookupError(rc));
        return takeAddresses(result);
    }
    if (isLocalhost(where.host)) {
        // Localhost names are the loopback addresses wherever this runs
        // (RFC 6761), whatever the hosts file or a name server would say.
        hints.ai_flags |= AI_NUMERICHOST;
        Addresses out;
        for (const char* loopback : {"127.0.0.1", "::1"}) {
            addrinfo* result = nullptr;
            if (::getaddrinfo(loopback, service.c_str(), &hints, &result) != 0) continue;
            Addresses some = takeAddresses(result);
            out.insert(out.end(), some.begin(), some.end());
        }
        if (out.empty()) return velmo::Error(context + "name not resolved");
        return out;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host = where.host, service, hints] {
            addrinfo* result = nullptr;
            int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            if (rc == EAI_SYSTEM) rc = errno == 0 ? EAI_FAIL : rc;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            if (lookup->abandoned) {
                if (result != nullptr) ::freeaddrinfo(result);
                return;
            }
            lookup->rc = rc;
            lookup->result = result;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return velmo::Error(context + "cannot start the lookup: " + e.what());
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline.end(), [&] { return lookup->finished; })) {
        lookup->abandoned = true;
        return velmo::Error(context + deadline.reason());
    }
    if (lookup->rc != 0) return velmo::Error(context + lookupError(lookup->rc));
    addrinfo* result = lookup->result;
    lookup->result = nullptr;
    return takeAddresses(result);
}

// --- the connection ----------------------------------------------------------

std::string addressText(const sockaddr* sa) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    socklen_t len = sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::getnameinfo(sa, len, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    return sa->sa_family == AF_INET6 ? std::string("[") + host + "]:" + port : std::string(host) + ":" + port;
}

// Waits until the socket is ready for `events` or the deadline passes.
// Returns 1 when ready, 0 at the deadline, -1 on error (errno set).
int waitFor(int fd, short events, const Deadline& deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, deadline.leftMs());
        if (n > 0) return 1;
        if (n == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

class Connection {
public:
    Connection() = default;
    ~Connection() {
        if (ssl_ != nullptr) ::SSL_free(ssl_);
        if (ctx_ != nullptr) ::SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    velmo::Status open(const net::URL& where, const Deadline& deadline);
    velmo::Status startTLS(const net::URL& server, const Deadline& deadline);
    velmo::Status writeAll(std::string_view data, const Deadline& deadline);
    // Reads up to `size` bytes: the count, 0 at the end of the stream, or an
    // error.
    velmo::Result<size_t> read(char* buffer, size_t size, const Deadline& deadline);

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

velmo::Status Connection::open(const net::URL& where, const Deadline& deadline) {
    auto addresses = resolve(where, deadline);
    if (!addresses) return addresses.error();
    std::string lastError = "connect to " + net::hostPort(where) + ": no address";
    for (const Address& a : *addresses) {
        const sockaddr* sa = reinterpret_cast<const sockaddr*>(&a.addr);
        std::string context = "connect to " + addressText(sa) + ": ";
        int fd = ::socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
        if (fd < 0) {
            lastError = context + errnoText(errno);
            continue;
        }
        int rc = ::connect(fd, sa, a.len);
        if (rc != 0 && errno == EINPROGRESS) {
            int ready = waitFor(fd, POLLOUT, deadline);
            if (ready == 0) {
                ::close(fd);
                return velmo::Error(context + deadline.reason());
            }
            int err = 0;
            socklen_t len = sizeof err;
            if (ready < 0) {
                err = errno;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = errno;
            }
            rc = err == 0 ? 0 : -1;
            errno = err;
        }
        if (rc != 0) {
            lastError = context + errnoText(errno);
            ::close(fd);
            if (deadline.passed()) return velmo::Error(context + deadline.reason());
            continue;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        fd_ = fd;
        return std::nullopt;
    }
    return velmo::Error(lastError);
}

// --- TLS ---------------------------------------------------------------------

// OpenSSL's reason for the latest failure on this thread, or `fallback`.
std::string opensslReason(const char* fallback) {
    loadTLSErrorTexts();
    unsigned long last = 0;
    for (unsigned long e = ::ERR_get_error(); e != 0; e = ::ERR_get_error()) last = e;
    if (last == 0) return fallback;
    const char* reason = ::ERR_reason_error_string(last);
    return reason != nullptr ? reason : fallback;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the folder holds at least one certificate under its hash name
// (8 hex digits, a dot and a number), the layout OpenSSL looks issuers up in.
bool isHashedFolder(const char* path) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return false;
    bool hashed = false;
    int seen = 0;
    while (!hashed && seen++ < 100000) {
        dirent* e = ::readdir(dir);
        if (e == nullptr) break;
        const char* n = e->d_name;
        size_t len = std::strlen(n);
        if (len < 10 || n[8] != '.') continue;
        bool ok = true;
        for (size_t i = 0; i < 8 && ok; ++i) ok = (n[i] >= '0' && n[i] <= '9') || (n[i] >= 'a' && n[i] <= 'f');
        for (size_t i = 9; i < len && ok; ++i) ok = n[i] >= '0' && n[i] <= '9';
        hashed = ok;
    }
    ::closedir(dir);
    return hashed;
}

// Where the major distributions keep their trust store. The static library's
// own default paths are those of the machine it was built on, so they are not
// relied upon.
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

// The certificates the server is checked against. A bundle named by
// SSL_CERT_FILE is loaded whole. Otherwise issuers are looked up one by one
// in hashed folders, SSL_CERT_DIR's (separated by colons) and then the
// system's: loading a whole system bundle would parse every certificate in it
// at every run. A system bundle is loaded only where the system has no hashed
// folder.
velmo::Status setTrust(SSL_CTX* ctx) {
    const char* file = std::getenv("SSL_CERT_FILE");
    if (file != nullptr && *file != '\0') {
        if (::SSL_CTX_load_verify_file(ctx, file) != 1) {
            struct stat st;
            std::string reason = ::stat(file, &st) != 0 ? errnoText(errno) : opensslReason("no certificate found");
            return velmo::Error(std::string("cannot load the certificates in SSL_CERT_FILE (") + file + "): " + reason);
        }
        return std::nullopt;
    }
    std::string folders;
    if (const char* dirs = std::getenv("SSL_CERT_DIR"); dirs != nullptr) {
        std::string_view rest = dirs;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string dir(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (dir.empty() || !isDirectory(dir)) continue;
            if (!folders.empty()) folders += ':';
            folders += dir;
        }
    }
    bool systemFolder = false;
    for (const char* dir : kSystemFolders) {
        if (isHashedFolder(dir)) {
            if (!folders.empty()) folders += ':';
            folders += dir;
            systemFolder = true;
            break;
        }
    }
    if (!folders.empty()) {
        X509_LOOKUP* lookup = ::X509_STORE_add_lookup(::SSL_CTX_get_cert_store(ctx), ::X509_LOOKUP_hash_dir());
        if (lookup == nullptr || ::X509_LOOKUP_add_dir(lookup, folders.c_str(), X509_FILETYPE_PEM) != 1) {
            return velmo::Error("cannot use the certificate folders: " + opensslReason("unknown error"));
        }
    }
    if (!systemFolder) {
        for (const char* bundle : kSystemBundles) {
            if (isFile(bundle)) {
                ::SSL_CTX_load_verify_file(ctx, bundle);
                ::ERR_clear_error();
                break;
            }
        }
    }
    return std::nullopt;
}

velmo::Status Connection::startTLS(const net::URL& server, const Deadline& deadline) {
    std::string context = "TLS handshake with " + server.host + ": ";
    if (!initTLSLibrary()) return velmo::Error(context + "OpenSSL could not be initialised");

    ctx_ = ::SSL_CTX_new_ex(tlsLibraryContext(), nullptr, ::TLS_client_method());
    if (ctx_ == nullptr) return velmo::Error(context + opensslReason("cannot make a TLS context"));
    ::SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    ::SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // A server that closes without the TLS close message ends a body read until
    // close like any other; bodies with a length or chunks still must be whole.
    ::SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Records are read in as few system calls as the socket allows, not one
    // for each record's header and another for its body.
    ::SSL_CTX_set_read_ahead(ctx_, 1);
    if (auto err = setTrust(ctx_)) return err->wrap(context.substr(0, context.size() - 2));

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
        if (::SSL_set1_host(ssl_, server.host.c_str()) != 1 ||
            ::SSL_set_tlsext_host_name(ssl_, server.host.c_str()) != 1) {
            return velmo::Error(context + "cannot set the server name");
        }
    }

    while (true) {
        ::ERR_clear_error();
        errno = 0;  // a system error is told by errno, which must not be stale
        int rc = ::SSL_connect(ssl_);
        if (rc == 1) return std::nullopt;
        int err = ::SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            int ready = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            if (ready == 0) return velmo::Error(context + deadline.reason());
            if (ready < 0) return velmo::Error(context + errnoText(errno));
            continue;
        }
        long verify = ::SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            return velmo::Error(context + "certificate verify failed: " + ::X509_verify_cert_error_string(verify));
        }
        if (err == SSL_ERROR_SYSCALL) {
            int e = errno;
            ::ERR_clear_error();
            return velmo::Error(context + (e != 0 ? errnoText(e) : "the server closed the connection"));
        }
        return velmo::Error(context + opensslReason("the handshake failed"));
    }
}

velmo::Status Connection::writeAll(std::string_view data, const Deadline& deadline) {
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
                if (ready == 0) return velmo::Error("sending the request: " + deadline.reason());
                if (ready < 0) return velmo::Error("sending the request: " + errnoText(errno));
                continue;
            }
            if (err == SSL_ERROR_SYSCALL && errno != 0) return velmo::Error("sending the request: " + errnoText(errno));
            return velmo::Error("sending the request: " + opensslReason("the connection failed"));
        }
        ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ready = waitFor(fd_, POLLOUT, deadline);
            if (ready == 0) return velmo::Error("sending the request: " + deadline.reason());
            if (ready < 0) return velmo::Error("sending the request: " + errnoText(errno));
            continue;
        }
        return velmo::Error("sending the request: " + errnoText(n < 0 ? errno : EPIPE));
    }
    return std::nullopt;
}

velmo::Result<size_t> Connection::read(char* buffer, size_t size, const Deadline& deadline) {
    while (true) {
        if (ssl_ != nullptr) {
            size_t got = 0;
            ::ERR_clear_error();
            errno = 0;
            int rc = ::SSL_read_ex(ssl_, buffer, size, &got);
            if (rc == 1) return got;
            int err = ::SSL_get_error(ssl_, rc);
            if (err == SSL_ERROR_ZERO_RETURN) return size_t{0};
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
                int ready = waitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
                if (ready == 0) return velmo::Error(deadline.reason());
                if (ready < 0) return velmo::Error(errnoText(errno));
                continue;
            }
            if (err == SSL_ERROR_SYSCALL && errno != 0) return velmo::Error(errnoText(errno));
            return velmo::Error(opensslReason("the TLS connection failed"));
        }
        ssize_t n = ::recv(fd_, buffer, size, 0);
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

// Reads into `reader` until it is done or has failed, or the stream ends.
// The body is read only for a 200 answer, and never when `headOnly`. Returns
// an error only for a failure of the connection itself.
velmo::Status readAnswer(Connection& conn, net::ResponseReader& reader, bool headOnly, const Deadline& deadline) {
    char buffer[16384];
    while (reader.state() == net::ResponseReader::State::Head ||
           reader.state() == net::ResponseReader::State::Body) {
        auto got = conn.read(buffer, sizeof buffer, deadline);
        if (!got) return got.error();
        if (*got == 0) {
            reader.finish();
            break;
        }
        std::string_view data(buffer, *got);
        while (!data.empty()) {
            bool hadHead = reader.headComplete();
            size_t used = reader.feed(data);
            data.remove_prefix(used);
            if (!hadHead && reader.headComplete() && (headOnly || reader.status() != 200)) {
                reader.stopAfterHead();
                if (headOnly && !data.empty()) {
                    return velmo::Error("the proxy sent data before the tunnel was used");
                }
                return std::nullopt;
            }
            if (used == 0) break;
        }
    }
    return std::nullopt;
}

// Refuses header text that would split the request.
bool safeHeaderText(std::string_view s) {
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// "user:password" of a proxy URL as Basic authorization, or an error that
// never repeats the credentials.
velmo::Result<std::string> proxyAuthorization(const net::URL& proxy) {
    std::string_view info = proxy.userinfo;
    size_t colon = info.find(':');
    std::string user, password;
    if (!net::percentDecode(info.substr(0, colon), user) ||
        (colon != std::string_view::npos && !net::percentDecode(info.substr(colon + 1), password))) {
        return velmo::Error("the proxy URL's user-info part is malformed");
    }
    return "Basic " + base64(user + ":" + password);
}

velmo::Status openTunnel(Connection& conn, const net::URL& proxy, const net::URL& server, const Deadline& deadline) {
    std::string target = net::hostPort(server);
    std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (proxy.hasUserinfo) {
        auto auth = proxyAuthorization(proxy);
        if (!auth) return velmo::Error("proxyconnect: " + auth.error().message());
        head += "Proxy-Authorization: " + *auth + "\r\n";
    }
    head += "\r\n";
    if (auto err = conn.writeAll(head, deadline)) return err->wrap("proxyconnect");
    net::ResponseReader reader;
    if (auto err = readAnswer(conn, reader, true, deadline)) return err->wrap("proxyconnect");
    if (!reader.headComplete()) return velmo::Error("proxyconnect: " + reader.error());
    if (reader.status() < 200 || reader.status() > 299) {
        return velmo::Error("proxyconnect: the proxy refused the tunnel with status " + std::to_string(reader.status()));
    }
    return std::nullopt;
}

// The whole exchange; sets `headArrived` once the answer's head is in.
velmo::Status exchange(const HttpRequest& request, const net::URL& url, const net::URL* proxy, HttpResponse& response,
                       bool& headArrived, const Deadline& deadline) {
    Connection conn;
    if (proxy != nullptr) {
        if (auto err = conn.open(*proxy, deadline)) return err->wrap("proxyconnect");
        if (auto err = openTunnel(conn, *proxy, url, deadline)) return err;
    } else if (auto err = conn.open(url, deadline)) {
        return err;
    }
    if (url.scheme == "https") {
        if (auto err = conn.startTLS(url, deadline)) return err;
    }

    // The head and the body leave in one write.
    bool defaultPort = url.port == (url.scheme == "https" ? 443 : 80);
    std::string host = net::hostPort(url);
    if (defaultPort) host.resize(host.rfind(':'));
    std::string wire = "POST " + url.target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) wire += name + ": " + value + "\r\n";
    wire += "Content-Length: " + std::to_string(request.body.size()) + "\r\nConnection: close\r\n\r\n";
    wire += request.body;
    if (auto err = conn.writeAll(wire, deadline)) return err;

    net::ResponseReader reader;
    auto err = readAnswer(conn, reader, false, deadline);
    headArrived = reader.headComplete();
    response.status = reader.status();
    if (err) return headArrived ? err : err->wrap("waiting for the answer");
    if (reader.state() == net::ResponseReader::State::Failed) return velmo::Error(reader.error());
    if (response.status == 200) response.body = reader.takeBody();
    return std::nullopt;
}

}  // namespace

velmo::Result<HttpResponse> httpPost(const HttpRequest& request) {
    HttpResponse response;
    // Messages show the URL without its query, which carries the secret.
    std::string shown = net::redacted(request.url);
    std::string prefix = "Post \"" + shown + "\": ";

    auto url = net::parseURL(request.url);
    if (!url) return velmo::Error("failed to create request: parse \"" + shown + "\": " + url.error().message());
    if (url->scheme != "http" && url->scheme != "https") {
        return velmo::Error("failed to create request: " + prefix + "unsupported protocol scheme \"" + url->scheme +
                            "\"");
    }
    if (url->hasUserinfo) {
        return velmo::Error("failed to create request: " + prefix + "a user-info part in the URL is not sent");
    }
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !safeHeaderText(name) || name.find(':') != std::string::npos || !safeHeaderText(value)) {
            return velmo::Error("failed to create request: " + prefix + "invalid header " + name);
        }
    }

    // Only the proxy given to the program counts; the environment's proxy
    // variables are never read. A proxy URL is never shown: it may carry a
    // password.
    std::optional<net::URL> proxy;
    if (!request.proxy.empty()) {
        auto parsed = net::parseURL(request.proxy);
        if (!parsed) {
            return velmo::Error("network error: " + prefix + "proxyconnect: invalid proxy URL: " +
                                parsed.error().message());
        }
        if (parsed->scheme != "http") {
            return velmo::Error("network error: " + prefix + "proxyconnect: unsupported proxy scheme \"" +
                                parsed->scheme + "\"");
        }
        proxy = std::move(*parsed);
    }

    SigpipeGuard quietPipes;
    Deadline deadline(request.timeoutSeconds);
    bool headArrived = false;
    auto err = exchange(request, *url, proxy ? &*proxy : nullptr, response, headArrived, deadline);
    ::ERR_clear_error();
    if (err) {
        return velmo::Error((headArrived ? "failed to read response: " : "network error: ") + prefix + err->message());
    }
    return response;
}

}  // namespace platform
