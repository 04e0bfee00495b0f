#include <limits.h>
#include <mach-o/dyld.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/env.h"

namespace platform {

velmo::Result<std::string> executablePath() {
    // The path the program was started by, which may be relative or pass
    // through links (the package manager's link to the command); when it
    // does not fit, the call says how much room it needs.
    uint32_t size = PATH_MAX;
    std::vector<char> started(size);
    if (::_NSGetExecutablePath(started.data(), &size) != 0) {
        started.resize(size);
        if (::_NSGetExecutablePath(started.data(), &size) != 0) return velmo::Error("the executable's path is too long");
    }
    // Resolved, it is the file's own place, as Linux's /proc/self/exe gives.
    return resolveSymlinks(started.data());
}

}  // namespace platform
