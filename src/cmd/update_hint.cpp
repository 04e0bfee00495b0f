// The start-up update check: at most once a day, before the chosen command
// does any work, and after a failed query not again for an hour. Installs
// from the npm registry update themselves through the package manager that
// made them; others are told where the new version is.

#include <ostream>

#include "cmd/update_hint.h"
#include "cmd/root.h"
#include "platform/fs/file_lock.h"
#include "updater/updater.h"

namespace cmd {

void startUpdateHint(std::ostream& err) {
    if (!updater::ShouldCheckOnStart()) return;
    // Commands started side by side check and update once: a run that finds
    // another one checking or updating skips its own and goes on with its
    // command, and one that gets the lock after another finished finds the
    // cache renewed. A lock that cannot be taken at all stops nothing.
    auto lock = platform::lockFile(updater::getUpdateLockPath(), false);
    if (lock && (!*lock || !updater::ShouldCheckOnStart())) return;
    updater::UpdateInfo info = updater::GetUpdateInfo(kVersion);
    // A registry out of reach now is likely out of reach on the next run
    // too; the runs of the coming hour start without asking.
    if (!info.latestQuery) {
        (void)updater::postponeStartupCheck(updater::now());
    } else {
        updater::clearStartupPostponement();
    }
    if (!info.UpdateAvailable) return;

    if (info.InstallMethod == updater::Installer::Npm) {
        err << "\n[velmo-cli] auto-updating: " << info.CurrentVersion << " \u2192 " << info.LatestVersion
            << " (running: " << info.UpdateCommand << ")\n";
        err.flush();
        auto run = updater::PerformUpdate(info);
        if (!run || run->exitCode != 0) {
            // An error's message already carries what the command printed.
            std::string failure = run ? std::to_string(run->exitCode) + "\n" + run->output : run.error().message();
            err << "[velmo-cli] auto-update failed: " << failure << "\n";
            err << "[velmo-cli] run manually: " << info.UpdateCommand << "\n";
        } else {
            err << "[velmo-cli] auto-updated to " << info.LatestVersion << " (restart to use the new version)\n";
        }
        return;
    }
    // Such an install has no command of its own to update it; the new
    // version is published as the npm package.
    err << "\n[velmo-cli] update available: " << info.CurrentVersion << " \u2192 " << info.LatestVersion
        << " (auto-update unsupported for non-npm installs; get it from npm: " << updater::kNpmInstallCommand
        << ")\n";
}

}  // namespace cmd
