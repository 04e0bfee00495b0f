#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"

namespace platform {

namespace {
// A user record is a line of the database; a megabyte is far beyond any.
constexpr size_t kMaxUserRecordBytes = 1 << 20;
}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
    const char* v = ::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

const char* const kProfileVariable = "HOME";
const char* const kProfileVariableShown = "$HOME";

velmo::Result<std::string> accountHomeFolder() {
    // Read through the C library's user database (NSS), so a home kept in
    // LDAP or systemd's records is found as the login found it.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd record {};
    struct passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(::getuid(), &record, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < kMaxUserRecordBytes) {
        buf.resize(buf.size() * 2);
    }
    std::string user = "user " + std::to_string(::getuid());
    if (rc != 0) return velmo::Error("the user database cannot be read for " + user + ": " + std::strerror(rc));
    if (found == nullptr || found->pw_dir == nullptr) return velmo::Error("the user database has no entry for " + user);
    return std::string(found->pw_dir);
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
