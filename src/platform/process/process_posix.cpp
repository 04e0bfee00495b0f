#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/descriptors_posix.h"
#include "platform/errno_text_posix.h"
#include "platform/process/process.h"
#include "platform/process/search_path_posix.h"
#include "util/deadline.h"
#include "util/text.h"

namespace platform {
namespace {

velmo::Error sysError(const std::string& op, int err) {
    return velmo::Error(op + ": " + posix::errnoText(err));
}

// A pipe whose ends are closed on exec; the child gets its write end only
// through the dup2 of the spawn actions.
struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

struct Spawned {
    pid_t pid = -1;
};

enum class ErrorTarget { Discard, Capture, OwnPipe };

velmo::Result<void> openPipe(Pipe& pipe) {
    int fds[2];
    if (posix::openPipe(fds) != 0) return sysError("pipe", errno);
    pipe.read = fds[0];
    pipe.write = fds[1];
    return velmo::ok();
}

// Starts the program with standard input from /dev/null, standard output
// into the pipe, and standard error discarded, into the same pipe (one pipe
// keeps the order in which the two were written) or into errPipe. With
// ownGroup the child leads a new process group, so that it and everything it
// starts can be killed together.
velmo::Result<Spawned> spawn(const std::string& program, const std::vector<std::string>& args,
                             Pipe& pipe, ErrorTarget errTarget, bool ownGroup, const std::string& workingDir,
                             Pipe* errPipe = nullptr, const std::vector<std::string>& settings = {}) {
    // Only an absolute PATH entry may supply the program (see
    // search_path_posix.h), and the program inherits no relative entry.
    auto resolved = posix::findProgram(program);
    if (!resolved) return velmo::Error("start " + program + ": not found in PATH");
    std::vector<std::string> envText = posix::childEnvironment(settings);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    VELMO_TRY(openPipe(pipe));
    if (errTarget == ErrorTarget::OwnPipe) VELMO_TRY(openPipe(*errPipe));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipe.write, 1);
    if (errTarget == ErrorTarget::Capture) {
        ::posix_spawn_file_actions_adddup2(&actions, pipe.write, 2);
    } else if (errTarget == ErrorTarget::OwnPipe) {
        ::posix_spawn_file_actions_adddup2(&actions, errPipe->write, 2);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!workingDir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&attr, 0);
    }
    // The child starts with default signal handling and nothing blocked,
    // whatever this process has set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    ::close(pipe.write);
    pipe.write = -1;
    if (errPipe != nullptr && errPipe->write >= 0) {
        ::close(errPipe->write);
        errPipe->write = -1;
    }
    if (rc != 0) return sysError("start " + program, rc);
    return Spawned{pid};
}

// "signal: killed" for a child that a signal ended; otherwise its status.
velmo::Result<int> exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        return velmo::Error("signal: " + velmo::text::lowerFirstLetter(::strsignal(WTERMSIG(status))));
    }
    return velmo::Error("the program ended in an unknown way");
}

velmo::Result<int> waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return sysError("wait", errno);
    }
    return exitStatusOf(status);
}

void killGroupAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

velmo::Result<ProcessOutput> runCapturingStdout(const std::string& program,
                                                const std::vector<std::string>& args,
                                                int timeoutSeconds, std::size_t maxOutputBytes,
                                                std::size_t keptErrorBytes, const std::string& workingDir,
                                                const std::vector<std::string>& settings) {
    Pipe pipe, errPipe;
    auto spawned = spawn(program, args, pipe, keptErrorBytes > 0 ? ErrorTarget::OwnPipe : ErrorTarget::Discard,
                         /*ownGroup=*/true, workingDir, &errPipe, settings);
    if (!spawned) return spawned.error();
    const pid_t pid = spawned->pid;
    const velmo::Deadline deadline(timeoutSeconds);
    auto timedOut = [&]() -> velmo::Result<ProcessOutput> {
        killGroupAndReap(pid);
        return velmo::Error(program + ": killed after " + std::to_string(timeoutSeconds) + " seconds");
    };

    // Read until every writer has closed the pipes: the program and whatever
    // it started and left holding its output. Standard error past its bound
    // is read and dropped, so the program is never stuck on a full pipe.
    ProcessOutput result;
    char buf[4096];
    while (pipe.read >= 0 || errPipe.read >= 0) {
        const int left = deadline.leftMs();
        if (left == 0) return timedOut();
        struct pollfd pfds[2] = {{pipe.read, POLLIN, 0}, {errPipe.read, POLLIN, 0}};
        int n = ::poll(pfds, 2, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            killGroupAndReap(pid);
            return sysError("poll", e);
        }
        for (int i = 0; i < 2; ++i) {
            if (pfds[i].fd < 0 || pfds[i].revents == 0) continue;
            int& fd = i == 0 ? pipe.read : errPipe.read;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                int e = errno;
                killGroupAndReap(pid);
                return sysError("read", e);
            }
            if (got == 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            if (i == 1) {
                result.errorOutput.append(buf, std::min(static_cast<size_t>(got),
                                                        keptErrorBytes - result.errorOutput.size()));
                continue;
            }
            if (result.output.size() + static_cast<size_t>(got) > maxOutputBytes) {
                killGroupAndReap(pid);
                return velmo::Error(program + ": output longer than " + std::to_string(maxOutputBytes) + " bytes");
            }
            result.output.append(buf, static_cast<size_t>(got));
        }
    }

    // The output is complete; the program may still be finishing.
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            auto code = exitStatusOf(status);
            if (!code) return code.error();
            result.exitCode = *code;
            return result;
        }
        if (r < 0 && errno != EINTR) return sysError("wait", errno);
        if (deadline.passed()) return timedOut();
        struct timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

velmo::Result<ProcessOutput> runCapturingAll(const std::string& program,
                                             const std::vector<std::string>& args,
                                             std::string* partialOutput, std::size_t maxKeptBytes,
                                             const std::string& workingDir) {
    Pipe pipe;
    // Same process group as this one: an interrupt from the terminal reaches
    // the update as well.
    auto spawned = spawn(program, args, pipe, ErrorTarget::Capture, /*ownGroup=*/false, workingDir);
    if (!spawned) return spawned.error();

    std::string output;
    bool truncated = false;
    std::optional<velmo::Error> readError;  // a failed read, if one ended the loop
    char buf[4096];
    for (;;) {
        ssize_t got = ::read(pipe.read, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            readError = sysError("read", errno);
            break;
        }
        if (got == 0) break;
        size_t keep = std::min(static_cast<size_t>(got), maxKeptBytes - output.size());
        output.append(buf, keep);
        if (keep < static_cast<size_t>(got)) truncated = true;
    }
    auto code = waitFor(spawned->pid);
    if (readError || !code) {
        if (partialOutput != nullptr) *partialOutput = output;
        return readError ? *readError : code.error();
    }
    return ProcessOutput{*code, std::move(output), truncated};
}

}  // namespace platform
