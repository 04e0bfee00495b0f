#pragma once
// Name lookup for the POSIX HTTP client, bounded by the request's deadline.
// getaddrinfo blocks without a time limit, so a name that needs the resolver
// is looked up on a short-lived thread of its own and the deadline stops the
// waiting; literal addresses and localhost names need no thread.

#include <netdb.h>
#include <sys/socket.h>

#include <vector>

#include "http/url.h"
#include "util/deadline.h"
#include "util/result.h"

namespace http::posix {

struct Address {
    sockaddr_storage addr;
    socklen_t len;
    int family, socktype, protocol;
};
using Addresses = std::vector<Address>;

// Copies a lookup's answer (getaddrinfo's list, which may be null) and frees
// it; an entry too long for an Address is left out.
Addresses takeAddresses(addrinfo* list);

// The addresses of the URL's host with its port, in the resolver's order.
// Errors read "lookup HOST: …".
velmo::Result<Addresses> resolve(const URL& where, const velmo::Deadline& deadline);

}  // namespace http::posix
