#include <memory>
#include <ostream>

#include "cmd/context.h"
#include "cmd/registry.h"
#include "cmd/root.h"
#include "platform/fs/file_lock.h"
#include "platform/fs/fs.h"
#include "updater/updater.h"

namespace cmd {
namespace {

struct UpdateOptions {
    bool check = false;
    // The long help names `update --force` as the default under another
    // name; an agent that reads the help and types it must not fail.
    bool force = false;
};

Outcome runUpdate(const cli::Invocation& inv, const UpdateOptions& options) {
    // One update at a time per user: this one waits for one that runs. A
    // lock that cannot be taken at all (no configuration folder) stops
    // nothing.
    auto lock = platform::lockFile(updater::getUpdateLockPath(), false);
    if (lock && !*lock) {
        inv.err << "Another velmo-cli update is running; waiting for it to finish\n";
        inv.err.flush();
        lock = platform::lockFile(updater::getUpdateLockPath(), true);
    }

    // An explicit update always asks npm afresh.
    (void)platform::removeFile(updater::getCacheFilePath());

    updater::UpdateInfo info = updater::GetUpdateInfo(kVersion);
    // Not knowing the newest version is no proof of being on it.
    VELMO_TRY_WRAP(info.latestQuery, "\u2717 Could not learn the latest version");
    inv.out << updater::updateInfoJSON(info) << "\n";

    if (!info.UpdateAvailable) {
        inv.err << "\u2713 Already on the latest version\n";
        return 0;
    }
    inv.err << "\U0001F195 Update available: " << info.CurrentVersion << " \u2192 " << info.LatestVersion << "\n";

    if (options.check) {
        if (!info.UpdateCommand.empty()) inv.err << "Run: " << info.UpdateCommand << "\n";
        return 0;
    }
    if (info.InstallMethod != updater::Installer::Npm) {
        return velmo::Error("Auto-update is only supported for npm installs. Please update manually.");
    }

    inv.err << "Running: " << info.UpdateCommand << "\n";
    inv.err.flush();
    auto run = updater::PerformUpdate(info);
    if (!run) return run.error().wrap("\u2717 Update failed");
    // The package manager's own status ends the run, after what it printed.
    if (run->exitCode != 0) {
        inv.err << "\u2717 Update command exited with code " << run->exitCode << "\n" << run->output << "\n";
        return run->exitCode;
    }
    inv.err << "\u2713 Updated successfully to " << info.LatestVersion << "\n";
    return 0;
}

}  // namespace

void addUpdateCommand(cli::Command& root) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<UpdateOptions>();
    auto& update = root.add(
        "update", "Check for updates and auto-install the latest version",
        "Check for velmo-cli updates and auto-install the latest version.\n\nExamples:\n"
        "  velmo-cli update --check    # Only check, do not install\n"
        "  velmo-cli update            # Check and install (if available and supported)\n"
        "  velmo-cli update --force    # Same as default; accepted for compatibility");
    update.handler = reporting([options](const cli::Invocation& inv) { return runUpdate(inv, *options); });
    update.flagSwitch("check", 0, &options->check, false, "Only check for updates, do not perform");
    update.flagSwitch("force", 0, &options->force, false, "Same as default; accepted for compatibility").hidden = true;
}

}  // namespace cmd
