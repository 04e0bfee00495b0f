// The order in which a server's addresses are tried, and the race between them.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/connect_race_posix.h"
#include "http/name_lookup_posix.h"

namespace {

using http::posix::Address;
using http::posix::Addresses;

// Turns a numeric host and port into one Address, using the same types as the code under test.
Address address(const std::string& host, int port) {
    addrinfo hints{};
    // Without a socket type, getaddrinfo may return an entry per type for the same host, and the
    // size check below would fail.
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only, so no name lookup takes place and the test does not depend on DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* r = nullptr;
    EXPECT_EQ(::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &r), 0) << host;
    Addresses one = http::posix::takeAddresses(r);
    EXPECT_EQ(one.size(), 1u) << host;
    return one.at(0);
}

std::string hostOf(const Address& a) {
    char host[NI_MAXHOST];
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&a.addr), a.len, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    return host;
}

TEST(ConnectRaceTest, FamiliesTakeTurnsFromTheFirstAddresssFamily) {
    struct Case {
        std::vector<std::string> resolved, tried;
    } cases[] = {
        {{"::1", "::2", "127.0.0.1"}, {"::1", "127.0.0.1", "::2"}},
        {{"127.0.0.1", "127.0.0.2", "127.0.0.3", "::1"}, {"127.0.0.1", "::1", "127.0.0.2", "127.0.0.3"}},
        {{"127.0.0.1", "::1", "::2", "127.0.0.2"}, {"127.0.0.1", "::1", "127.0.0.2", "::2"}},
        {{"::1"}, {"::1"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Addresses in;
        for (const auto& h : c.resolved) in.push_back(address(h, 80));
        std::vector<std::string> tried;
        for (const auto& a : http::posix::interleaveFamilies(in)) tried.push_back(hostOf(a));
        EXPECT_EQ(tried, c.tried);
    }
}

// A listening socket on 127.0.0.1, and a port where nothing listens.
struct Loopback {
    Loopback() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), len), 0);
        // The kernel completes connections into the backlog, so a client can connect without
        // anyone calling accept.
        EXPECT_EQ(::listen(fd, 4), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        // Binding to port 0 let the system choose; getsockname has filled in the real number.
        port = ntohs(sa.sin_port);
        // A port just given up is one nothing listens on.
        int spare = ::socket(AF_INET, SOCK_STREAM, 0);
        // sa now holds the listener's port, and binding the spare socket to that would fail.
        sa.sin_port = 0;
        ::bind(spare, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        len = sizeof sa;
        ::getsockname(spare, reinterpret_cast<sockaddr*>(&sa), &len);
        closedPort = ntohs(sa.sin_port);
        ::close(spare);
    }
    ~Loopback() { ::close(fd); }
    int fd = -1, port = 0, closedPort = 0;
};

TEST(ConnectRaceTest, AFailedAttemptHandsOverAtOnceAndTheLastFailureIsTold) {
    Loopback lo;
    velmo::Deadline deadline(10);
    // The closed port comes first, so success requires moving on to the second address.
    auto fd = http::posix::connectFirst({address("127.0.0.1", lo.closedPort), address("127.0.0.1", lo.port)},
                                            deadline);
    ASSERT_TRUE(fd.ok()) << fd.error().message();
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // The peer's port shows which of the two addresses the returned socket is connected to.
    ASSERT_EQ(::getpeername(*fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(ntohs(peer.sin_port), lo.port);
    ::close(*fd);
    // Handed over at once, not after the delay between attempts.
    EXPECT_GT(deadline.leftMs(), 10000 - http::posix::kNextAttemptDelayMs);

    auto none = http::posix::connectFirst(
        {address("127.0.0.1", lo.closedPort), address("127.0.0.2", lo.closedPort)}, deadline);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "connect to 127.0.0.2:" + std::to_string(lo.closedPort) + ": connection refused");
}

}  // namespace
