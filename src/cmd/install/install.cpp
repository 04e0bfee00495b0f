#include "cmd/install/install.h"

#include <memory>
#include <ostream>
#include <vector>

#include "cmd/context.h"
#include "cmd/registry.h"
#include "platform/env.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace cmd {
namespace {

struct InstallOptions {
    bool claude = false, mavis = false, hermes = false, openclaw = false, codex = false,
         workbuddy = false, all = false;
};

struct Platform {
    const char* name;
    const char* folder;  // under the home folder
    bool InstallOptions::*selected;
};

// The order in which platforms are handled, also for --all.
constexpr Platform kPlatforms[] = {
    {"claude", ".claude", &InstallOptions::claude},
    {"mavis", ".mavis", &InstallOptions::mavis},
    {"hermes", ".hermes", &InstallOptions::hermes},
    {"openclaw", ".openclaw", &InstallOptions::openclaw},
    {"codex", ".codex", &InstallOptions::codex},
    {"workbuddy", ".workbuddy", &InstallOptions::workbuddy},
};

bool anyOptionSet(const InstallOptions& options) {
    if (options.all) return true;
    for (const auto& p : kPlatforms) {
        if (options.*p.selected) return true;
    }
    return false;
}

// False when the platform's copy failed; a platform without its skills
// folder is skipped, which is no failure.
bool installTo(const Platform& p, const std::string& home, const std::string& skillFile,
               const cli::Invocation& inv) {
    std::string skillDir = platform::joinPath({home, p.folder, "skills", "velmo-skill"});
    std::string skillsDir = platform::dirName(skillDir);
    // A platform counts as present only when its own skills folder exists;
    // that folder is never created here.
    if (!platform::dirExists(skillsDir)) {
        inv.out << "Skipping " << p.name << ": directory " << skillsDir << " does not exist\n";
        return true;
    }
    // The skills folder may be a link (kept among dotfiles) and is followed;
    // the skill folder and everything in it are the program's own, and a
    // link there is refused.
    if (auto made = platform::makeOwnDir(skillDir); !made) {
        inv.err << "Failed to create directory " << skillDir << ": " << made.error().message() << "\n";
        return false;
    }
    std::string destFile = platform::joinPath({skillDir, "SKILL.md"});
    if (auto copied = platform::copyFile(skillFile, destFile, install::kMaxSkillFileBytes); !copied) {
        inv.err << "Failed to install to " << p.name << ": " << copied.error().message() << "\n";
        return false;
    }
    inv.out << "Installed SKILL.md to " << destFile << "\n";

    std::string sourceRefs = platform::joinPath({platform::dirName(skillFile), "references"});
    if (!platform::dirExists(sourceRefs)) return true;
    std::string destRefs = platform::joinPath({skillDir, "references"});
    if (auto copied = platform::copyDir(sourceRefs, destRefs, install::kMaxSkillFileBytes); !copied) {
        inv.err << "Failed to copy references to " << p.name << ": " << copied.error().message() << "\n";
        return false;
    }
    inv.out << "Installed references to " << destRefs << "\n";
    return true;
}

// What stops the whole run is handed back; a failure at one platform is
// reported on its own line, and the run goes on with the next. The status
// is 1 when any platform asked for failed, so that a caller reading only the
// status does not take a failed copy for a copy.
Outcome runInstall(const cli::Invocation& inv, const InstallOptions& options) {
    auto home = platform::homeFolder();
    if (!home) return home.error().wrap("Failed to get home directory");
    auto exe = platform::executablePath();
    if (!exe) return exe.error().wrap("Failed to get executable path");
    auto skillFile = install::findSKILLMD(*exe);
    if (!skillFile) return skillFile.error();
    if (!anyOptionSet(options)) {
        inv.out << "No platform specified. Use --all or specify platforms:\n"
                   "  --claude     Install to Claude skills\n"
                   "  --mavis     Install to Mavis skills\n"
                   "  --hermes     Install to Hermes skills\n"
                   "  --openclaw   Install to Openclaw skills\n"
                   "  --codex      Install to Codex skills\n"
                   "  --workbuddy  Install to Workbuddy skills\n"
                   "  --all        Install to all platforms\n";
        return 0;
    }
    bool allCopied = true;
    for (const auto& p : kPlatforms) {
        if ((options.all || options.*p.selected) && !installTo(p, *home, *skillFile, inv)) allCopied = false;
    }
    return allCopied ? 0 : 1;
}

}  // namespace

void addInstallCommand(cli::Command& root) {
    // The option values live as long as the handler that reads them.
    auto options = std::make_shared<InstallOptions>();
    // The help text is the one users know, including the first example's
    // note; without an option the command prompts for nothing (an agent could
    // not answer): it lists the platform options and ends with status 0.
    auto& install = root.add(
        "install", "Install SKILL.md to platform skills directories",
        "Install SKILL.md to various platform skills directories.\n\nExamples:\n"
        "  velmo-cli install                    # Interactive prompt to select platforms\n"
        "  velmo-cli install --all              # Install to all platforms\n"
        "  velmo-cli install --claude           # Install to Claude\n"
        "  velmo-cli install --mavis           # Install to Mavis\n"
        "  velmo-cli install --hermes --claude # Install to Hermes and Claude");
    install.handler = reporting([options](const cli::Invocation& inv) { return runInstall(inv, *options); });
    install.flagSwitch("claude", 0, &options->claude, false, "Install to Claude skills");
    install.flagSwitch("mavis", 0, &options->mavis, false, "Install to Mavis skills");
    install.flagSwitch("hermes", 0, &options->hermes, false, "Install to Hermes skills");
    install.flagSwitch("openclaw", 0, &options->openclaw, false, "Install to Openclaw skills");
    install.flagSwitch("codex", 0, &options->codex, false, "Install to Codex skills");
    install.flagSwitch("workbuddy", 0, &options->workbuddy, false, "Install to Workbuddy skills");
    install.flagSwitch("all", 0, &options->all, false, "Install to all platforms");
}

}  // namespace cmd
