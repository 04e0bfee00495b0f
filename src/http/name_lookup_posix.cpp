#include "http/name_lookup_posix.h"

#include <netdb.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "http/messages.h"
#include "platform/errno_text_posix.h"

namespace http::posix {

// The C library's errno text, as the platform layer words it.
using platform::posix::errnoText;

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

namespace {

// The state of one lookup, shared with the thread that runs it: getaddrinfo
// blocks without a time limit, so it runs aside and the deadline stops the
// waiting. A lookup given up on frees its own answer when it ends.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int rc = 0;
    int err = 0;  // the lookup thread's errno with EAI_SYSTEM
    addrinfo* result = nullptr;
};

// The words for getaddrinfo's `rc`; `err` is the errno of the thread that
// called it, which EAI_SYSTEM leaves the reason in.
std::string lookupError(int rc, int err) {
    switch (rc) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return words::kNotResolved;
        case EAI_AGAIN: return std::string(words::kNotResolved) + ": temporary failure in name resolution";
        case EAI_SYSTEM: return errnoText(err);
        default: return ::gai_strerror(rc);
    }
}

bool isLocalhost(std::string_view host) {
    constexpr std::string_view name = "localhost", suffix = ".localhost";
    return host == name || (host.size() > suffix.size() && host.substr(host.size() - suffix.size()) == suffix);
}

}  // namespace

velmo::Result<Addresses> resolve(const URL& where, const velmo::Deadline& deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    std::string service = std::to_string(where.port);
    std::string context = words::lookup(where.host);
    if (where.hostIsIP) {
        // A literal address needs no resolver and no thread.
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* result = nullptr;
        int rc = ::getaddrinfo(where.host.c_str(), service.c_str(), &hints, &result);
        const int err = errno;
        if (rc != 0) return velmo::Error(context + lookupError(rc, err));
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
        if (out.empty()) return velmo::Error(context + words::kNotResolved);
        return out;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host = where.host, service, hints] {
            addrinfo* result = nullptr;
            int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            const int err = errno;
            if (rc == EAI_SYSTEM && err == 0) rc = EAI_FAIL;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            if (lookup->abandoned) {
                if (result != nullptr) ::freeaddrinfo(result);
                return;
            }
            lookup->rc = rc;
            lookup->err = err;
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
    if (lookup->rc != 0) return velmo::Error(context + lookupError(lookup->rc, lookup->err));
    addrinfo* result = lookup->result;
    lookup->result = nullptr;
    return takeAddresses(result);
}

}  // namespace http::posix
