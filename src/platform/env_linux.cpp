#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace platform {

velmo::Result<std::string> executablePath() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n < 0) return velmo::Error(std::string("readlink /proc/self/exe: ") + std::strerror(errno));
    std::string path(buf, static_cast<size_t>(n));
    // Once an update has replaced the running file, Linux names it with this
    // mark; the place it was started from is still the program's place.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace platform
