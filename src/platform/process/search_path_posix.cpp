/*
 * Reduces PATH to its absolute entries and builds both the program lookup and the environment for
 * child processes from that one list, so the two agree unless a setting replaces PATH. Nothing is
 * cached: each call reads the process environment again, so a change to PATH shows at the next
 * call.
 */
#include "platform/process/search_path_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace platform::posix {

std::string safeSearchPath() {
    const char* path = std::getenv("PATH");
    // What the C library searches when PATH is unset.
    if (path == nullptr) return "/bin:/usr/bin";
    std::string safe;
    std::string_view rest = path;
    for (;;) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            // The separator goes only between kept entries, since a stray colon would itself be an
            // empty entry: "/usr/bin::.:/opt/x" gives "/usr/bin:/opt/x".
            if (!safe.empty()) safe += ':';
            safe += entry;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return safe;
}

std::optional<std::string> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) return name;
    std::string dirs = safeSearchPath();
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Empty only when PATH had no absolute entry; dir.back() below needs at least one
        // character.
        if (!dir.empty()) {
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            struct stat st;
            // The regular-file test matters because X_OK also succeeds on a folder that may be
            // entered.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& settings) {
    auto overridden = [&](std::string_view entry) {
        // The name keeps its "=", so a setting for PATH does not also drop PATHEXT.
        std::string_view name = entry.substr(0, entry.find('=') + 1);
        for (const auto& s : settings) {
            if (std::string_view(s).substr(0, s.find('=') + 1) == name) return true;
        }
        return false;
    };
    std::vector<std::string> env;
    bool hasPath = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (overridden(*e)) continue;
        if (std::strncmp(*e, "PATH=", 5) == 0) {
            if (hasPath) continue;  // one PATH, the safe one
            hasPath = true;
            env.push_back("PATH=" + safeSearchPath());
        } else {
            env.emplace_back(*e);
        }
    }
    // Settings go in unfiltered, so a PATH among them reaches the child as given.
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

}  // namespace platform::posix
