/*
 * Opens non-blocking connections to a server's addresses side by side and returns the first one
 * made. connectFirst loops over three steps: check the deadline, start an attempt if one is due,
 * otherwise poll the waiting sockets until one reports or the next start falls due. Race owns the
 * waiting descriptors and closes those left on every way out, so only the returned socket
 * survives. A failed attempt leaves its text in lastError and makes the next start due at once.
 */
#include "http/connect_race_posix.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "http/messages.h"
#include "platform/descriptors_posix.h"
#include "platform/errno_text_posix.h"

namespace http::posix {

// The C library's errno text, as the platform layer words it.
using platform::posix::errnoText;

namespace {

using Clock = velmo::Deadline::Clock;

std::string addressText(const sockaddr* sa) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    socklen_t len = sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::getnameinfo(sa, len, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    return sa->sa_family == AF_INET6 ? std::string("[") + host + "]:" + port : std::string(host) + ":" + port;
}

std::string context(const Address& a) {
    return words::connectTo(addressText(reinterpret_cast<const sockaddr*>(&a.addr)));
}

// One connection under way.
struct Attempt {
    int fd;
    // Points into connectFirst's `order`, which outlives the race and is not changed, so it stays
    // valid for error texts.
    const Address* address;
};

// The attempts still waiting, closed unless one is handed on.
class Race {
public:
    ~Race() {
        for (const Attempt& a : waiting_) ::close(a.fd);
    }
    std::vector<Attempt>& waiting() { return waiting_; }
    // The winner leaves the race; the others are closed with it.
    int win(size_t i) {
        int fd = waiting_[i].fd;
        // Once erased, the descriptor is out of the destructor's reach and belongs to the caller.
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        return fd;
    }
    void drop(size_t i) {
        ::close(waiting_[i].fd);
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    }

private:
    std::vector<Attempt> waiting_;
};

// Starts a connection: the socket when it is made or under way, or an error.
velmo::Result<int> start(const Address& a, bool& connected) {
    int fd = platform::posix::openSocket(a.family, a.socktype, a.protocol);
    if (fd < 0) return velmo::Error(context(a) + errnoText(errno));
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
    connected = rc == 0;
    // EINPROGRESS is the usual answer of a non-blocking connect; the outcome comes later through
    // poll and SO_ERROR.
    if (rc != 0 && errno != EINPROGRESS) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(fd);
        return velmo::Error(context(a) + errnoText(err));
    }
    return fd;
}

}  // namespace

Addresses interleaveFamilies(const Addresses& addresses) {
    if (addresses.empty()) return {};
    Addresses first, other;
    for (const Address& a : addresses) (a.family == addresses.front().family ? first : other).push_back(a);
    Addresses out;
    // A1 A2 A3 of one family and B1 of the other give A1 B1 A2 A3: the longer list goes on alone.
    for (size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) out.push_back(first[i]);
        if (i < other.size()) out.push_back(other[i]);
    }
    return out;
}

velmo::Result<int> connectFirst(const Addresses& addresses, const velmo::Deadline& deadline) {
    const Addresses order = interleaveFamilies(addresses);
    Race race;
    std::string lastError = "no address";
    size_t next = 0;
    Clock::time_point nextStart = Clock::now();
    while (true) {
        if (deadline.passed()) {
            if (race.waiting().empty()) return velmo::Error(lastError);
            return velmo::Error(context(*race.waiting().front().address) + deadline.reason());
        }
        // Start the next attempt when its time has come or nothing is left
        // to wait for.
        if (next < order.size() && (race.waiting().empty() || Clock::now() >= nextStart)) {
            const Address& a = order[next++];
            bool connected = false;
            auto fd = start(a, connected);
            if (!fd) {
                lastError = fd.error().message();
                // The next address is due on the next pass, even while earlier attempts still
                // wait.
                nextStart = Clock::now();
                continue;
            }
            if (connected) return *fd;
            race.waiting().push_back(Attempt{*fd, &a});
            // With no answer and no failure, attempts start at about 0, 250 and 500 ms.
            nextStart = Clock::now() + std::chrono::milliseconds(kNextAttemptDelayMs);
            continue;
        }
        if (race.waiting().empty()) return velmo::Error(lastError);

        // Entry i stands for attempt i of the race; the walk below relies on that.
        std::vector<pollfd> polled;
        for (const Attempt& a : race.waiting()) polled.push_back(pollfd{a.fd, POLLOUT, 0});
        int wait = deadline.leftMs();
        // With 10000 ms left and the next start due in 180 ms, poll sleeps at most 180 ms.
        if (next < order.size()) wait = std::min(wait, velmo::msUntil(nextStart));
        int n = ::poll(polled.data(), polled.size(), wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return velmo::Error(context(*race.waiting().front().address) + errnoText(errno));
        }
        // Walk backwards so that dropping an attempt keeps the earlier ones
        // in place; of several made at once, the earliest wins.
        int winner = -1;
        for (size_t i = polled.size(); i-- > 0;) {
            if (polled[i].revents == 0) continue;
            int err = 0;
            socklen_t len = sizeof err;
            // Readiness alone does not tell success from failure; SO_ERROR holds the result of the
            // connect.
            if (::getsockopt(polled[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err == 0) {
                winner = static_cast<int>(i);
                continue;
            }
            lastError = context(*race.waiting()[i].address) + errnoText(err);
            // Dropping i moves later attempts down one place: if 2 connected and 1 then proves
            // failed, the winner becomes 1.
            if (winner > static_cast<int>(i)) --winner;
            race.drop(i);
            nextStart = Clock::now();
        }
        if (winner >= 0) return race.win(static_cast<size_t>(winner));
    }
}

}  // namespace http::posix
