#pragma once
// The version check against the npm registry, and the update runner: what
// the update command and the start-up check use. Nothing here prints; they
// decide what the user sees.

#include <optional>
#include <string>

#include "util/datetime.h"
#include "util/result.h"

namespace updater {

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

struct UpdateInfo {
    std::string CurrentVersion;
    std::string LatestVersion;  // empty when not learned
    bool UpdateAvailable = false;
    Installer InstallMethod = Installer::Other;
    std::string UpdateCommand;  // empty unless InstallMethod is "npm"
    PackageManager Manager = PackageManager::Npm;  // the owner when InstallMethod is "npm"
    // Whether npm, when asked, told the newest version, and if not, why;
    // LatestVersion then comes from an old cache or stays empty. Not part of
    // the report: the update command fails with it, the start-up check
    // ignores it.
    velmo::Result<void> latestQuery{};
};

// What is known of the newest version for this copy: from the one-day cache
// (update_check.json in the configuration folder) while it is fresh, else
// from the owning package manager (renewing the cache), else from an old
// cache.
UpdateInfo GetUpdateInfo(const std::string& currentVersion);

// The report printed by `update`: an indented object, update_command left
// out when empty, no line feed after the closing brace.
std::string updateInfoJSON(const UpdateInfo& info);

// The update check's files in the configuration folder: the cache, and the
// lock that one run at a time holds while it checks and updates. Empty when
// there is no configuration folder: nothing is kept, and no lock is taken.
std::string getCacheFilePath();
std::string getUpdateLockPath();

using velmo::Instant;

Instant now();

// Whether the start-up check should ask npm: not in CI, not turned off by
// VELMO_CLI_NO_UPDATE_CHECK, no fresh cache, and no start-up query failed
// within the last hour.
bool ShouldCheckOnStart();

// A failed start-up query postpones the next one by an hour, so that a
// machine offline does not wait for the package manager on every run. The
// time of the failure is kept in update_check_failed.json, apart from the
// cache, whose meaning stays "the last successful check". Only the start-up
// check reads and writes it; `update` always asks.
//
// Records a failed start-up query at that time (0600, written whole).
velmo::Result<void> postponeStartupCheck(Instant at);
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
// folder, the program where the manager's command reaches it must then
// report LatestVersion or later: an install that went elsewhere is an error,
// never a success.
velmo::Result<UpdateRun> PerformUpdate(const UpdateInfo& info);

}  // namespace updater
