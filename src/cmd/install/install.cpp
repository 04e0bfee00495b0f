#include <ostream>

#include "cmd/registry.h"

namespace cmd {
namespace {

struct InstallOptions {
    bool claude = false, mavis = false, hermes = false, openclaw = false, codex = false,
         workbuddy = false, all = false;
} options;

}  // namespace

void addInstallCommand(cli::Command& root) {
    options = InstallOptions{};
    auto& install = root.add(
        "install", "Install SKILL.md to platform skills directories",
        "Install SKILL.md to various platform skills directories.\n\nExamples:\n"
        "  velmo-cli install                    # Interactive prompt to select platforms\n"
        "  velmo-cli install --all              # Install to all platforms\n"
        "  velmo-cli install --claude           # Install to Claude\n"
        "  velmo-cli install --mavis           # Install to Mavis\n"
        "  velmo-cli install --hermes --claude # Install to Hermes and Claude");
    install.handler = notImplemented;
    install.flagSwitch("claude", 0, &options.claude, false, "Install to Claude skills");
    install.flagSwitch("mavis", 0, &options.mavis, false, "Install to Mavis skills");
    install.flagSwitch("hermes", 0, &options.hermes, false, "Install to Hermes skills");
    install.flagSwitch("openclaw", 0, &options.openclaw, false, "Install to Openclaw skills");
    install.flagSwitch("codex", 0, &options.codex, false, "Install to Codex skills");
    install.flagSwitch("workbuddy", 0, &options.workbuddy, false, "Install to Workbuddy skills");
    install.flagSwitch("all", 0, &options.all, false, "Install to all platforms");
}

}  // namespace cmd
