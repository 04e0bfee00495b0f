#pragma once
// Connecting to a server with several addresses without waiting out a dead
// one: the attempts are started one after another, a short while apart, and
// the first connection made wins. A broken IPv6 route, or an IPv4 address
// whose packets are dropped, then costs a fraction of a second instead of
// the whole request.

#include "util/deadline.h"
#include "http/name_lookup_posix.h"
#include "util/result.h"

namespace http::posix {

// How long an attempt has before the next one starts beside it.
inline constexpr int kNextAttemptDelayMs = 250;

// The addresses in the order they are tried: the resolver's order within
// each family, the families taking turns, the first address's family first.
Addresses interleaveFamilies(const Addresses& addresses);

// A connected non-blocking socket to one of the addresses, tried in
// interleaveFamilies order: the next attempt starts kNextAttemptDelayMs
// after the last one, or at once when one fails, and the first connection
// made wins; the other attempts are closed. When all fail, the error names
// the last address that failed and why ("connect to ADDRESS: …"); when the
// deadline passes, the address tried first among those still waiting.
velmo::Result<int> connectFirst(const Addresses& addresses, const velmo::Deadline& deadline);

}  // namespace http::posix
