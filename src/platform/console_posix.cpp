/*
 * Hands on argv's bytes unchanged and leaves the standard streams alone, as POSIX stdio translates
 * no line endings.
 */
#include <unistd.h>

#include "platform/console.h"

namespace platform {

void prepareStdio() {}

std::vector<std::string> commandLineArgs(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void sleepSeconds(int seconds) { ::sleep(static_cast<unsigned>(seconds)); }

}  // namespace platform
