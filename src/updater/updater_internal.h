#pragma once
// What the updater's own files share, and their tests check: the package
// managers' commands (manager.cpp), the one-day cache (cache.cpp), the
// hour's pause after a failed start-up query (postpone.cpp) and the version
// query (updater.cpp). The rest of the program uses updater.h alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater.h"
#include "util/result.h"

namespace updater {

// --- the package managers (manager.cpp) ---

// The manager that owns the install at a path to the executable (links
// resolved), POSIX or Windows form, told by its global folders: ".pnpm" or
// "pnpm/global" for pnpm, ".bun/install/global" for bun, "yarn/global" or
// "Yarn/Data/global" for yarn 1, and any other node_modules for npm.
// Nothing when the path lies in no node_modules: then the install is not
// one from the npm registry.
std::optional<PackageManager> managerForPath(const std::string& path);

// The manager's own command that installs the newest version globally.
std::string updateCommandFor(PackageManager manager);

// The manager's program and the arguments that print the newest published
// version alone. pnpm hands `view` to npm, looking for it in the current
// folder's node_modules/.bin first, so its installs ask npm directly.
// settings ("NAME=value") go into its environment and make it give up
// quickly when the registry cannot be reached, instead of retrying for
// minutes: npm makes no second attempt and waits at most kFetchTimeoutMs
// for an answer once connected; yarn 1 waits at most as long on its
// network requests; bun has no such setting.
inline constexpr int kFetchTimeoutMs = 5000;
struct VersionQuery {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> settings;
};
VersionQuery versionQueryFor(PackageManager manager);

// Where the package manager's command reaches the program at this path: the
// same path, except that pnpm's versioned folder inside its store
// (".pnpm/<name>@<version>/node_modules/") gives way to the package's
// stable place in the node_modules folder that holds the store or lies
// beside it.
std::string commandPathFor(const std::string& path);

// --- the one-day cache (cache.cpp) ---

struct cacheData {
    std::optional<Instant> LastCheck;  // empty: the earliest time, always stale
    std::string LatestVersion;
};

// True while less than 24 hours (86,400 seconds exactly) have passed from
// the cache's last check to now; a last check in the future is fresh. Both
// the start-up test and GetUpdateInfo use this one rule, so they meet at the
// same instant.
bool cacheIsFresh(const cacheData& cache, Instant now);

// Parses the cache file's text; nothing when it is not a usable cache.
std::optional<cacheData> parseCache(const std::string& text);
std::optional<cacheData> loadCache();
// Writes the cache file whole (0600, replaced atomically), last_check in
// local time with its fraction of a second.
velmo::Result<void> saveCache(const cacheData& cache);

// --- the pause after a failed start-up query (postpone.cpp) ---

std::string getFailedCheckPath();
// True while less than an hour has passed since the recorded failure. A
// failure recorded in the future (the clock was set back) postpones
// nothing: its hour cannot be told.
bool startupCheckPostponed(Instant now);

// --- the version query (updater.cpp) ---

// How long the manager may take to answer. No setting of npm bounds the
// connection itself (a registry whose packets are dropped keeps it waiting
// for the system's two minutes), so this limit is what ends that wait.
inline constexpr int kQueryTimeoutSeconds = 9;

// The newest published version from the manager's query (versionQueryFor);
// an error when the manager cannot be run, fails, takes longer than
// kQueryTimeoutSeconds, or does not answer with a plausible version
// (isPlausibleVersion) within 64 KiB of output. When the manager fails, the
// error ends with what it said on standard error, as one bounded line
// without control characters.
velmo::Result<std::string> CheckLatestVersion(PackageManager manager = PackageManager::Npm);

// Whether npm's trimmed answer can be a version: 1 to 64 printable ASCII
// characters without spaces. Anything else is never printed or cached.
bool isPlausibleVersion(const std::string& text);

struct Version {
    std::int64_t major = 0, minor = 0, patch = 0;
};
// The numbers at the start of the first three dot-separated fields, before
// any "-" or "+": 0 for a field without one, the largest int64 for one too
// large.
Version parseVersion(const std::string& text);
// -1, 0 or 1 as a's version is older than, the same as or newer than b's.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace updater
