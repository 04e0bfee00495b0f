/*
 * Sets the descriptor flags in the creating call itself, so no exec on another thread can come in
 * between, and keeps SIGPIPE from ending the program, either per send or on one thread for a
 * guard's life.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/descriptors_posix.h"

namespace platform::posix {
namespace {

sigset_t pipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pipe;
}

}  // namespace

int openPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

int openSocket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

ssize_t sendQuietly(int fd, const void* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

SigpipeGuard::SigpipeGuard() {
    sigset_t pipe = pipeSignal();
    sigpending(&before_);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
}

SigpipeGuard::~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    // Takes only a SIGPIPE that became pending under the guard; one pending before it is left in
    // place. Otherwise restoring a mask that lets the signal through would deliver it.
    if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
        sigset_t pipe = pipeSignal();
        timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace platform::posix
