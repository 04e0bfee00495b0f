#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/console.h"

namespace platform {

void prepareStdio() {
    // A standard stream that was closed before the start leaves its number
    // free, and the next file opened (a state file) would get it: output
    // would land in that file. Each closed one is given a stand-in instead:
    // /dev/full for the output streams, so that writing there fails and the
    // run reports it, and /dev/null for the input.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int stand = ::open(fd == 0 ? "/dev/null" : "/dev/full", fd == 0 ? O_RDONLY : O_WRONLY);
        if (stand < 0 && fd != 0) stand = ::open("/dev/null", O_WRONLY);
        if (stand >= 0 && stand != fd) {
            ::dup2(stand, fd);
            ::close(stand);
        }
    }
}

std::vector<std::string> commandLineArgs(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void sleepSeconds(int seconds) { ::sleep(static_cast<unsigned>(seconds)); }

}  // namespace platform
