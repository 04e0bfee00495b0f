#pragma once
// Pipes and sockets made the way this program needs them, where Linux and
// macOS offer different calls: descriptors_linux.cpp and
// descriptors_darwin.cpp implement this header. Every descriptor is closed
// on exec, so the programs this one starts (npm, the shell) inherit none.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

namespace platform::posix {

// pipe(2) with both ends closed on exec; 0 or -1 with errno.
int openPipe(int fds[2]);

// socket(2), non-blocking and closed on exec, that never raises SIGPIPE
// where the system lets a socket refuse it (macOS); the descriptor or -1
// with errno.
int openSocket(int family, int type, int protocol);

// send(2) that raises no SIGPIPE when the peer has gone.
ssize_t sendQuietly(int fd, const void* data, size_t size);

// Writing to a socket whose peer has gone raises SIGPIPE, which would end
// the program; OpenSSL writes with write(2), which send flags cannot reach.
// On Linux the signal is held back on this thread for the guard's life and
// any pending one is taken before it is let through again; the disposition
// stays untouched, so programs started later inherit the default. On macOS
// the sockets already refuse the signal and the guard does nothing.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    // Only the Linux half uses them.
    [[maybe_unused]] sigset_t old_{}, before_{};
};

}  // namespace platform::posix
