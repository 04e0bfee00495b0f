// macOS has neither pipe2 nor the SOCK_CLOEXEC and SOCK_NONBLOCK flags, so
// the flags are set right after the descriptor is made. A program started
// by another thread in between could inherit it; this program starts other
// programs from its main thread only, while no socket or pipe is being made.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptors_posix.h"

namespace platform::posix {
namespace {

bool closeOnExec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

void closeKeepingErrno(int fd) {
    int e = errno;
    ::close(fd);
    errno = e;
}

}  // namespace

int openPipe(int fds[2]) {
    if (::pipe(fds) != 0) return -1;
    if (closeOnExec(fds[0]) && closeOnExec(fds[1])) return 0;
    closeKeepingErrno(fds[0]);
    closeKeepingErrno(fds[1]);
    return -1;
}

int openSocket(int family, int type, int protocol) {
    int fd = ::socket(family, type, protocol);
    if (fd < 0) return -1;
    int on = 1;
    int flags = ::fcntl(fd, F_GETFL);
    if (!closeOnExec(fd) || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

// The socket was made with SO_NOSIGPIPE.
ssize_t sendQuietly(int fd, const void* data, size_t size) { return ::send(fd, data, size, 0); }

SigpipeGuard::SigpipeGuard() = default;
SigpipeGuard::~SigpipeGuard() = default;

}  // namespace platform::posix
