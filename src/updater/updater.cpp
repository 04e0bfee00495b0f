#include "updater/updater_internal.h"

#include <charconv>
#include <limits>

#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/self_update/self_update.h"
#include "platform/process/shell.h"
#include "state/store.h"
#include "util/json_write.h"
#include "util/text.h"

namespace updater {
namespace {

// The installed copy's `version` has no network to wait for; this bound
// is only for a copy that hangs.
constexpr int kConfirmTimeoutSeconds = 30;
// A version is a few bytes; more than this is not an answer worth reading.
constexpr std::size_t kMaxQueryOutputBytes = 64 * 1024;
constexpr std::size_t kMaxVersionLength = 64;
// npm explains a failure in its first few lines; the rest is a stack or a
// pointer to its log. What is kept is cut again to one line for the message.
constexpr std::size_t kKeptQueryErrorBytes = 4096;
constexpr std::size_t kMaxShownQueryErrorBytes = 400;
// What an install prints is shown only when it fails; its first MiB says
// what went wrong, and more would only flood the terminal and memory.
constexpr std::size_t kMaxInstallOutputBytes = 1 << 20;

// The folder the package managers start in. They read settings from the
// folder they start in and the ones above it (.npmrc, .yarnrc, bunfig.toml,
// a package.json's packageManager), and yarn 1 runs the program a .yarnrc
// names; the current folder is wherever the agent works, often a checkout
// nobody vetted. So they start in the configuration folder, the user's own
// (made at every start), or else the home folder.
velmo::Result<std::string> managerFolder() {
    auto config = state::getConfigDir();
    auto home = platform::homeFolder();
    for (const std::string& dir : {config ? *config : std::string(), home ? *home : std::string()}) {
        if (dir.empty()) continue;
        if (auto kind = platform::statPath(dir); kind && *kind == platform::FileKind::Directory) return dir;
    }
    return velmo::Error("no folder of the user's own to run the package manager in");
}

// The number formed by the digits at the start of a field; 0 without any.
// A number too large for 64 bits stays at the largest one.
std::int64_t leadingNumber(const std::string& field) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::uint64_t v = 0;
    auto [stop, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec == std::errc::invalid_argument) return 0;
    if (ec == std::errc::result_out_of_range || v > kMax) return static_cast<std::int64_t>(kMax);
    return static_cast<std::int64_t>(v);
}

std::optional<std::string> realExecutablePath() {
    auto exe = platform::executablePath();
    if (!exe) return std::nullopt;
    if (auto real = platform::resolveSymlinks(*exe)) return *real;
    return *exe;
}

// Whether the install reached the program at the running copy's command
// path: it must now report the installed version or a later one. It starts
// as a shell starts it: without the install script, the package's command
// on Linux is a file only a shell runs.
velmo::Result<void> confirmUpdate(const std::string& commandPath, const std::string& latest) {
    auto folder = managerFolder();
    if (!folder) return folder.error().wrap("the update did not reach this copy: cannot run " + commandPath);
    auto shell = platform::shellCommand(platform::shellQuote(commandPath) + " --no-update-check version");
    auto ran = platform::runCapturingStdout(shell.program, shell.args, kConfirmTimeoutSeconds, kMaxQueryOutputBytes, 0,
                                            *folder);
    if (!ran) return ran.error().wrap("the update did not reach this copy: cannot run " + commandPath);
    std::string said(velmo::text::trimSpace(ran->output));
    if (ran->exitCode != 0 || !isPlausibleVersion(said)) {
        return velmo::Error("the update did not reach this copy: " + commandPath + " does not run");
    }
    if (compareVersions(said, latest) < 0) {
        return velmo::Error("the update did not reach this copy: " + commandPath + " is still " + said +
                            ", not " + latest);
    }
    return velmo::ok();
}

// The owning manager of the running executable, by managerForPath.
std::optional<PackageManager> detectManager() {
    auto exe = realExecutablePath();
    if (!exe) return std::nullopt;
    return managerForPath(*exe);
}

// "npm" or "other", as the update report names it.
const char* installMethodName(Installer installer) { return installer == Installer::Npm ? "npm" : "other"; }

void setLatest(UpdateInfo& info, const std::string& latest) {
    info.LatestVersion = latest;
    info.UpdateAvailable = compareVersions(info.CurrentVersion, latest) == -1;
}

}  // namespace

std::string updateInfoJSON(const UpdateInfo& info) {
    velmo::json::Members members = {
        {"current_version", info.CurrentVersion},
        {"latest_version", info.LatestVersion},
        {"update_available", info.UpdateAvailable},
        {"install_method", installMethodName(info.InstallMethod)},
    };
    if (!info.UpdateCommand.empty()) members.emplace_back("update_command", info.UpdateCommand);
    return velmo::json::indentedObject(members);
}

velmo::Result<std::string> CheckLatestVersion(PackageManager manager) {
    VersionQuery query = versionQueryFor(manager);
    std::string name = std::string(query.program) + " " + query.args[0];
    auto folder = managerFolder();
    if (!folder) return folder.error();
    auto result = platform::runCapturingStdout(query.program, query.args, kQueryTimeoutSeconds, kMaxQueryOutputBytes,
                                               kKeptQueryErrorBytes, *folder, query.settings);
    if (!result) return result.error();
    if (result->exitCode != 0) {
        std::string reason = name + " ended with status " + std::to_string(result->exitCode);
        std::string said = velmo::text::singleLine(result->errorOutput, kMaxShownQueryErrorBytes);
        return velmo::Error(said.empty() ? reason : reason + ": " + said);
    }
    std::string answer(velmo::text::trimSpace(result->output));
    if (!isPlausibleVersion(answer)) return velmo::Error(name + " did not answer with a version");
    return answer;
}

bool isPlausibleVersion(const std::string& text) {
    if (text.empty() || text.size() > kMaxVersionLength) return false;
    for (char c : text) {
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

UpdateInfo GetUpdateInfo(const std::string& currentVersion) {
    UpdateInfo info;
    info.CurrentVersion = currentVersion;
    auto manager = detectManager();
    if (manager) {
        info.InstallMethod = Installer::Npm;
        info.Manager = *manager;
        info.UpdateCommand = updateCommandFor(*manager);
    }

    auto cache = loadCache();
    if (cache && !cache->LatestVersion.empty() && cacheIsFresh(*cache, now())) {
        setLatest(info, cache->LatestVersion);
        return info;
    }

    auto latest = CheckLatestVersion(info.Manager);
    if (latest) {
        (void)saveCache(cacheData{now(), *latest});
        setLatest(info, *latest);
        return info;
    }
    info.latestQuery = latest.error();
    // npm gave nothing: an old answer is better than none.
    if (cache && !cache->LatestVersion.empty()) setLatest(info, cache->LatestVersion);
    return info;
}

Version parseVersion(const std::string& text) {
    std::string core = text.substr(0, text.find_first_of("-+"));
    std::int64_t fields[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t dot = core.find('.', start);
        fields[i] = leadingNumber(core.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return Version{fields[0], fields[1], fields[2]};
}

int compareVersions(const std::string& a, const std::string& b) {
    Version va = parseVersion(a), vb = parseVersion(b);
    const std::int64_t pa[] = {va.major, va.minor, va.patch};
    const std::int64_t pb[] = {vb.major, vb.minor, vb.patch};
    for (int i = 0; i < 3; ++i) {
        if (pa[i] < pb[i]) return -1;
        if (pa[i] > pb[i]) return 1;
    }
    return 0;
}

bool ShouldCheckOnStart() {
    if (!platform::envOrEmpty("CI").empty()) return false;
    if (!platform::envOrEmpty("VELMO_CLI_NO_UPDATE_CHECK").empty()) return false;
    auto cache = loadCache();
    if (cache && cacheIsFresh(*cache, now())) return false;
    return !startupCheckPostponed(now());
}

velmo::Result<UpdateRun> PerformUpdate(const UpdateInfo& info) {
    // The reason first, then what the command printed before it went wrong.
    auto failure = [](const velmo::Error& reason, const std::string& printed) {
        return velmo::Error(reason.message() + "\n" + velmo::text::stripControls(printed));
    };
    if (info.InstallMethod != Installer::Npm || info.UpdateCommand.empty()) {
        return failure(velmo::Error("auto-update is only supported for npm installs; please update manually"), "");
    }
    auto folder = managerFolder();
    if (!folder) return failure(folder.error(), "");
    // The copy that must become the new version, named before the install
    // replaces it; only one in a package folder has a place to check.
    std::string commandPath;
    if (auto real = realExecutablePath(); real && managerForPath(*real)) commandPath = commandPathFor(*real);
    // npm cannot replace a running executable on every system; it steps
    // aside for the install and comes back if nothing took its place (at
    // the latest when `moved` ends).
    platform::SteppedAside moved;
    if (auto exe = platform::executablePath()) {
        auto aside = platform::stepAside(*exe);
        if (!aside) return failure(aside.error().wrap("failed to move the running program aside"), "");
        moved = std::move(*aside);
    }
    auto shell = platform::shellCommand(info.UpdateCommand);
    std::string partial;
    auto result = platform::runCapturingAll(shell.program, shell.args, &partial, kMaxInstallOutputBytes, *folder);
    if (auto back = moved.stepBack(); !back && result) {
        return failure(back.error().wrap("failed to put the running program back"), result->output);
    }
    if (!result) return failure(result.error(), partial);
    UpdateRun run{velmo::text::stripControls(result->output), result->exitCode};
    if (result->truncated) {
        run.output += "\n[output cut after " + std::to_string(kMaxInstallOutputBytes) + " bytes]\n";
    }
    if (run.exitCode == 0 && !commandPath.empty()) {
        if (auto confirmed = confirmUpdate(commandPath, info.LatestVersion); !confirmed) {
            return failure(confirmed.error(), run.output);
        }
    }
    return run;
}

}  // namespace updater
