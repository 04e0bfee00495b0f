// Which package manager owns an install, and its commands.

#include <string_view>

#include "platform/fs/path.h"
#include "updater/updater_internal.h"
#include "state/store.h"
#include "util/text.h"

namespace updater {
namespace {

constexpr const char kPackageName[] = "@vl-ai/velmo-skill";

// The path in one form for matching: lower case, "/" between folders. Each
// character maps to one, so a place found in it is the same in the path.
std::string matchForm(const std::string& path) {
    std::string s = velmo::text::toLowerASCII(path);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    return s;
}

struct Marker {
    const char* folder;
    PackageManager manager;
};

// Global folders of the managers other than npm, in the match form.
constexpr Marker kMarkers[] = {
    {"/.pnpm/", PackageManager::Pnpm},
    {"/pnpm/global/", PackageManager::Pnpm},
    {"/.bun/install/global/", PackageManager::Bun},
    {"/yarn/global/", PackageManager::Yarn},
    {"/yarn/data/global/", PackageManager::Yarn},
};

}  // namespace

std::optional<PackageManager> managerForPath(const std::string& path) {
    std::string s = matchForm(path);
    if (s.find("node_modules") == std::string::npos) return std::nullopt;
    for (const auto& m : kMarkers) {
        if (s.find(m.folder) != std::string::npos) return m.manager;
    }
    return PackageManager::Npm;
}

std::string updateCommandFor(PackageManager manager) {
    std::string package = std::string(kPackageName) + "@latest";
    switch (manager) {
        case PackageManager::Pnpm: return "pnpm add -g " + package;
        case PackageManager::Bun: return "bun add -g " + package;
        case PackageManager::Yarn: return "yarn global add " + package;
        case PackageManager::Npm: break;
    }
    return kNpmInstallCommand;
}

VersionQuery versionQueryFor(PackageManager manager) {
    const std::string timeout = std::to_string(kFetchTimeoutMs);
    switch (manager) {
        case PackageManager::Bun: return {"bun", {"info", kPackageName, "version"}, {}};
        case PackageManager::Yarn:
            return {"yarn", {"info", kPackageName, "version", "--silent"}, {"YARN_NETWORK_TIMEOUT=" + timeout}};
        case PackageManager::Pnpm:
        case PackageManager::Npm: break;
    }
    return {"npm",
            {"view", kPackageName, "version"},
            {"npm_config_fetch_retries=0", "npm_config_fetch_timeout=" + timeout}};
}

std::string commandPathFor(const std::string& path) {
    std::string s = matchForm(path);
    size_t store = s.find("/.pnpm/");
    if (store == std::string::npos) return path;
    size_t entryEnd = s.find('/', store + 7);
    if (entryEnd == std::string::npos || s.compare(entryEnd, 14, "/node_modules/") != 0) return path;
    // The store lies inside node_modules (a project's) or beside it (pnpm's
    // global folder); the package's stable place is in that node_modules.
    std::string base = path.substr(0, store);
    char sep = path[store];
    constexpr std::string_view kNodeModules = "/node_modules";
    if (store >= kNodeModules.size() && s.compare(store - kNodeModules.size(), kNodeModules.size(), kNodeModules) == 0) {
        return base + path.substr(entryEnd + 13);
    }
    return base + sep + "node_modules" + path.substr(entryEnd + 13);
}

std::string getUpdateLockPath() { return state::configFilePath("update.lock"); }

}  // namespace updater
