#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env.h"

namespace platform {

std::optional<std::string> getEnv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

velmo::Result<std::string> userHomeDir() {
    std::string home = envOrEmpty("HOME");
    if (home.empty()) return velmo::Error("$HOME is not defined");
    return home;
}

std::string tempDir() {
    std::string dir = envOrEmpty("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::optional<std::string> sharedTempUserID() { return std::to_string(::getuid()); }

std::string hostName() {
    // 255 bytes is the longest name POSIX allows; Linux and macOS keep to it.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

velmo::Result<std::string> resolveSymlinks(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return velmo::Error("lstat " + path + ": " + std::strerror(errno));
    std::string out(resolved);
    ::free(resolved);
    return out;
}

std::optional<std::string> parentProcessName() {
    // The name is asked only to recognise a start from the Windows Explorer,
    // which no POSIX system has; every start here counts as from a console.
    return std::nullopt;
}

}  // namespace platform
