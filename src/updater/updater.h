#pragma once
// The version check against the npm registry, its one-day cache
// (update_check.json in the configuration folder), and the update runner.
// Nothing here prints; the update command and the start-up check decide what
// the user sees.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/datetime.h"
#include "util/result.h"

namespace updater {

inline constexpr const char kPackageName[] = "@vl-ai/velmo-skill";

// The command that installs the newest version of the package with npm.
inline constexpr const char kNpmInstallCommand[] = "npm install -g @vl-ai/velmo-skill@latest";

// How this copy of the program was installed: Npm for any install from the
// npm registry, whichever package manager made it, and only such an install
// can update itself.
enum class Installer { Npm, Other };

// The package manager that owns an install from the npm registry, the one
// that must update it: another manager would install a second copy that
// this one never becomes.
enum class PackageManager { Npm, Pnpm, Bun, Yarn };

// The manager that owns the install at a path to the executable (links
// resolved), POSIX or Windows form, told by its global folders: ".pnpm" or
// "pnpm/global" for pnpm, ".bun/install/global" for bun, "yarn/global" or
// "Yarn/Data/global" for yarn 1, and any other node_modules for npm.
// Nothing when the path lies in no node_modules.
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

// The update lock file in the configuration folder.
std::string getUpdateLockPath();

// "npm" or "other", as the update report names it.
const char* installMethodName(Installer installer);

struct UpdateInfo {
    std::string CurrentVersion;
    std::string LatestVersion;  // empty when not learned
    bool UpdateAvailable = false;
    Installer InstallMethod = Installer::Other;
    std::string UpdateCommand;  // empty unless InstallMethod is "npm"
    PackageManager Manager = PackageManager::Npm;  // the owner when InstallMethod is "npm"
    // Why npm, when asked, could not tell the newest version; LatestVersion
    // then comes from an old cache or stays empty. Not part of the report:
    // the update command fails with it, the start-up check ignores it.
    velmo::Status queryError{};
};

// The report printed by `update`: an indented object, update_command left
// out when empty, no line feed after the closing brace.
std::string updateInfoJSON(const UpdateInfo& info);

using velmo::Instant;

Instant now();

// "2006-01-02T15:04:05[.fraction](Z|±hh:mm)"; nothing else is accepted.
// Fraction digits beyond the ninth are dropped.
std::optional<Instant> parseRFC3339(const std::string& text);

struct cacheData {
    std::optional<Instant> LastCheck;  // empty: the earliest time, always stale
    std::string LatestVersion;
};

// True while less than 24 hours (86,400 seconds exactly) have passed from
// the cache's last check to now; a last check in the future is fresh. Both
// the start-up test and GetUpdateInfo use this one rule, so they meet at the
// same instant.
bool cacheIsFresh(const cacheData& cache, Instant now);

std::string getCacheDir();
std::string getCacheFilePath();

// Parses the cache file's text; nothing when it is not a usable cache.
std::optional<cacheData> parseCache(const std::string& text);
std::optional<cacheData> loadCache();
// Writes the cache file whole (0600, replaced atomically), last_check in
// local time with its fraction of a second.
velmo::Status saveCache(const cacheData& cache);

// How long the manager may take to answer. No setting of npm bounds the
// connection itself (a registry whose packets are dropped keeps it waiting
// for the system's two minutes), so this limit is what ends that wait.
inline constexpr int kQueryTimeoutSeconds = 9;

// The newest published version from the manager's query (versionQueryFor);
// an error when the manager cannot be run, fails, takes longer than
// kQueryTimeoutSeconds, or does not answer with a plausible version (isPlausibleVersion)
// within 64 KiB of output. When the manager fails, the error ends with what
// it said on standard error, as one bounded line without control characters.
velmo::Result<std::string> CheckLatestVersion(PackageManager manager = PackageManager::Npm);

// Whether npm's trimmed answer can be a version: 1 to 64 printable ASCII
// characters without spaces. Anything else is never printed or cached.
bool isPlausibleVersion(const std::string& text);

UpdateInfo GetUpdateInfo(const std::string& currentVersion);

// Npm when the running executable's real path lies under node_modules.
Installer detectInstallMethod();
// The owning manager of the running executable, by managerForPath.
std::optional<PackageManager> detectManager();
// The same judgement for a given path.
Installer installMethodForPath(const std::string& path);

struct Version {
    std::int64_t major = 0, minor = 0, patch = 0;
};
Version parseVersion(const std::string& text);
int compareVersions(const std::string& a, const std::string& b);

// Whether the start-up check should ask npm: not in CI, not turned off by
// VELMO_CLI_NO_UPDATE_CHECK, no fresh cache, and no start-up query failed
// within the last hour (startupCheckPostponed).
bool ShouldCheckOnStart();

// A failed start-up query postpones the next one by an hour, so that a
// machine offline does not wait for the package manager on every run. The
// time of the failure is kept in update_check_failed.json, apart from the
// cache, whose meaning stays "the last successful check". Only the start-up
// check reads and writes it; `update` always asks.
std::string getFailedCheckPath();
// True while less than an hour has passed since the recorded failure. A
// failure recorded in the future (the clock was set back) postpones
// nothing: its hour cannot be told.
bool startupCheckPostponed(Instant now);
// Records a failed start-up query at that time (0600, written whole).
velmo::Status postponeStartupCheck(Instant at);
// Forgets the failure after a query that succeeded.
void clearStartupPostponement();

// What a finished update command printed and the status it ended with.
struct UpdateRun {
    // Standard output and standard error, as written, without the control
    // characters that would reach the terminal raw (line feeds and tabs stay).
    std::string output;
    int exitCode = 0;
};

// Runs the update command of an npm install through the system's command
// interpreter, with no time limit. An error means the command could not be
// run to its end; its message is the reason, a line feed, and whatever the
// command printed before it failed (often nothing), so that it reads whole.
// When the command succeeds and the running executable lies in a package
// folder, the program at its command path (commandPathFor) must then report
// LatestVersion or later: an install that went elsewhere is an error, never
// a success.
velmo::Result<UpdateRun> PerformUpdate(const UpdateInfo& info);

}  // namespace updater
